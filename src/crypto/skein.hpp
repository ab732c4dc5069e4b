// Skein-512 (version 1.3): the plain hash and Skein-MAC, for byte-aligned messages.
//
// Both run the sequential UBI chain on the 512-bit Threefish state: an optional Key block,
// then Config, Message and Output. Byte strings are passed as std::string_view / returned as
// std::string holding raw bytes. The functions are pure, keep no state and never fail.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace crypto {

// Skein-512 hash of `message` with an output of `out_bytes` bytes (any length).
std::string skein512(std::string_view message, std::size_t out_bytes);

// Skein-512-MAC of `message` under `key` (any length; an empty key gives the plain hash),
// with an output of `out_bytes` bytes.
std::string skein512_mac(std::string_view key, std::string_view message, std::size_t out_bytes);

// True when `tag` is the Skein-512-MAC of `message` under `key`, with tag.size() output
// bytes. Every byte of the tag is compared, so the time taken does not show where a wrong
// tag differs. An empty tag never verifies.
bool skein512_mac_verify(std::string_view key, std::string_view message, std::string_view tag);

}  // namespace crypto

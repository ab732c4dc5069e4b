// Standard base64 (RFC 4648, section 4): alphabet A-Z a-z 0-9 + /, "=" padding, no line breaks.
//
// Decoding is strict and accepts exactly the texts that encoding produces: the length is a
// multiple of 4, every character is in the alphabet, "=" appears only as the one or two
// padding characters at the end, and the unused bits before the padding are zero. Anything
// else gives no value. Byte strings are raw bytes in std::string(_view); both functions are pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace crypto {

std::string base64_encode(std::string_view bytes);

std::optional<std::string> base64_decode(std::string_view text);

}  // namespace crypto

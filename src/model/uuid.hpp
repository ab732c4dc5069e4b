// Sign-in tokens: random version-4 UUIDs in their canonical text form.
//
// generate_uuid() draws 16 fresh bytes from the system random source (crypto::system_random)
// on every call (no state is shared between calls, so it is safe from any thread) and throws
// std::system_error when that source cannot deliver them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace model {

using UuidBytes = std::array<std::uint8_t, 16>;

// "xxxxxxxx-xxxx-4xxx-Vxxx-xxxxxxxxxxxx" (lower-case hex, V one of 8, 9, a, b): the bytes in
// order with the version bits of byte 6 and the variant bits of byte 8 set.
std::string uuid_v4_text(UuidBytes bytes);

// A new random token.
std::string generate_uuid();

}  // namespace model

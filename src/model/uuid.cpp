/*
 * Turns 16 random bytes into UUID text by fixing the version and variant bits, then writing hex.
 */
#include "model/uuid.hpp"

#include <algorithm>

#include "crypto/random.hpp"

namespace model {

std::string uuid_v4_text(UuidBytes bytes) {
  // Only the top bits are overwritten: 0xFF becomes 0x4F here and 0xBF in byte 8.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    if (k == 4 || k == 6 || k == 8 || k == 10) text += '-';
    text += kHex[bytes[k] >> 4];
    text += kHex[bytes[k] & 0x0F];
  }
  return text;
}

std::string generate_uuid() {
  const std::string random = crypto::system_random(16);
  UuidBytes bytes;
  // The array has room for exactly the 16 bytes requested.
  std::copy(random.begin(), random.end(), bytes.begin());
  return uuid_v4_text(bytes);
}

}  // namespace model

#include "model/uuid.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "model/failure.hpp"

namespace model {

std::string uuid_v4_text(UuidBytes bytes) {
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
  UuidBytes bytes;
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Failure(std::string("Could not read the random source: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return uuid_v4_text(bytes);
}

}  // namespace model

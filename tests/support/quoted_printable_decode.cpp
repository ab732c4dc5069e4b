/*
 * Decodes in one left-to-right pass, so the output of an escape is not scanned again: "=3D41"
 * gives "=41", not "A".
 */
#include "support/quoted_printable_decode.hpp"

#include <cctype>

namespace testing_support {

std::string decode_quoted_printable(std::string_view text) {
  const auto hex = [&](std::size_t i) {
    // The bounds test makes a "=" too near the end fall through and be kept.
    return i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]));
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 3) == "=\r\n") {
      i += 2;
    } else if (text[i] == '=' && hex(i + 1) && hex(i + 2)) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace testing_support

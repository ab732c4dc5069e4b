/*
 * Turns the offset found by model::utf8::first_invalid into an exception.
 */
#include "app/utf8.hpp"

#include <cstdio>

#include "model/utf8.hpp"

namespace app {

void require_utf8(std::string_view text) {
  if (const auto at = model::utf8::first_invalid(text)) {
    // The longest message, with a 20-digit offset, takes 70 bytes including its terminator.
    char message[80];
    std::snprintf(message, sizeof message, "Invalid UTF-8: cannot decode byte 0x%02X at offset %zu",
                  static_cast<unsigned char>(text[*at]), *at);
    throw Utf8Error(message);
  }
}

}  // namespace app

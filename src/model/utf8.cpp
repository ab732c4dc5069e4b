/*
 * Decodes, encodes and checks UTF-8, with next deciding what counts as well formed. The sanitizing
 * and checking functions walk their text through it and rely on the index staying put at a
 * failure, since that marks the offending byte. No state is kept between calls.
 */
#include "model/utf8.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace model::utf8 {

std::optional<char32_t> next(std::string_view s, std::size_t& i) {
  if (i >= s.size()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return char32_t{b0};
  }
  int len;
  // min is the smallest code point that needs this length; the check after the loop uses it to
  // refuse overlong forms, so C0 80 (value 0, below 0x80) fails.
  char32_t c, min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    // A stray continuation byte (80 to BF) or a lead byte from F8 up.
    return std::nullopt;
  }
  if (i + len > s.size()) return std::nullopt;
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  i += len;
  return c;
}

// Does not check c, so the caller passes a valid code point. U+00EB becomes C3 AB.
void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string sanitize(std::string_view s) {
  std::string out;
  append_sanitized(out, s);
  return out;
}

void append_sanitized(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size());
  std::size_t kept = 0;  // s[kept, i) is well-formed and not yet copied
  std::size_t i = 0;
  while (i < s.size()) {
    // ASCII eight bytes at a time, then byte by byte.
    for (std::uint64_t word; i + 8 <= s.size(); i += 8) {
      std::memcpy(&word, s.data() + i, 8);
      // The mask tests the top bit of each byte, so the machine's byte order does not matter.
      if (word & 0x8080808080808080u) break;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    if (i == s.size()) break;
    const std::size_t at = i;
    // A good sequence just extends the pending run, which is copied in one piece at the next bad
    // byte or at the end.
    if (next(s, i)) continue;
    out.append(s.substr(kept, at - kept));
    append(out, kReplacement);
    // Only one byte is skipped, so a truncated E2 82 yields two replacements.
    i = kept = at + 1;
  }
  out.append(s.substr(kept));
}

std::optional<std::size_t> first_invalid(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (!next(s, i)) return i;
  }
  return std::nullopt;
}

void require_valid(std::string_view s) {
  if (const auto at = first_invalid(s)) {
    char message[80];
    // Even a 20-digit offset makes 69 characters, which fits the buffer.
    std::snprintf(message, sizeof message, "Invalid UTF-8: cannot decode byte 0x%02X at offset %zu",
                  static_cast<unsigned char>(s[*at]), *at);
    throw InvalidUtf8(message);
  }
}

}  // namespace model::utf8

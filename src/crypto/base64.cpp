/*
 * Converts between bytes and base64 text by way of 24-bit groups: three bytes on one side, four
 * 6-bit indexes on the other. Encoding looks indexes up in kAlphabet, and decoding uses kValues,
 * the reverse table built from it at compile time. Both handle a short last group separately
 * through its padding.
 */
#include "crypto/base64.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace crypto {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kInvalid = -1;

constexpr std::array<std::int8_t, 256> make_values() {
  std::array<std::int8_t, 256> values{};
  values.fill(kInvalid);
  for (int i = 0; i < 64; ++i) {
    // For example, 'A' maps to 0 and '/' to 63; bytes outside the alphabet keep kInvalid.
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return values;
}
constexpr std::array<std::int8_t, 256> kValues = make_values();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string text;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      group = (group << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      // n bytes need n + 1 characters. "M" (0x4D) makes the group 0x4D0000, indexes 19 and 16,
      // hence "TQ==".
      text.push_back(j <= n ? kAlphabet[(group >> (18 - 6 * j)) & 63] : '=');
    }
  }
  return text;
}

std::optional<std::string> base64_decode(std::string_view text) {
  // This also makes a non-empty text at least 4 long, so the look at its second last character
  // stays in range.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;

  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  const std::size_t data_chars = text.size() - padding;
  std::uint32_t group = 0;
  for (std::size_t i = 0; i < data_chars; ++i) {
    const std::int8_t value = kValues[static_cast<unsigned char>(text[i])];
    if (value == kInvalid) return std::nullopt;  // also a "=" before the padding
    group = (group << 6) | static_cast<std::uint32_t>(value);
    if (i % 4 == 3) {
      bytes.push_back(static_cast<char>(group >> 16));
      bytes.push_back(static_cast<char>(group >> 8));
      bytes.push_back(static_cast<char>(group));
      // Leaves only the last quantum's bits in `group` for the padding checks below.
      group = 0;
    }
  }
  // The last quantum: 3 characters carry 2 bytes (2 spare bits), 2 carry 1 byte (4 spare bits).
  if (padding == 1) {
    if ((group & 0x3) != 0) return std::nullopt;
    bytes.push_back(static_cast<char>(group >> 10));
    bytes.push_back(static_cast<char>(group >> 2));
  } else if (padding == 2) {
    // "TQ==" leaves 0x4D0, whose low four bits are zero, and yields 0x4D; "TR==" leaves 0x4D1 and
    // is refused.
    if ((group & 0xF) != 0) return std::nullopt;
    bytes.push_back(static_cast<char>(group >> 4));
  }
  return bytes;
}

}  // namespace crypto

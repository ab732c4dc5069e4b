// UTF-8 helpers shared by the storage layer, the records, the HTTP layer and the application.
//
// Lenient decoding replaces every byte that does not belong to a well-formed sequence with
// U+FFFD; strict decoding reports the first such byte, and require_valid() raises InvalidUtf8
// for text from outside the process that must be UTF-8 before it is used (form body fields,
// request headers, a login from the session cookie). Nothing here allocates beyond its result.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace model::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the well-formed sequence starting at s[i] (shortest form, no surrogates, at most
// U+10FFFF), advancing i past it; nullopt (i unchanged) when there is none.
std::optional<char32_t> next(std::string_view s, std::size_t& i);

// Appends the UTF-8 encoding of a code point.
void append(std::string& out, char32_t c);

// The text with every invalid byte replaced by U+FFFD.
std::string sanitize(std::string_view s);
// The same, appended to `out`.
void append_sanitized(std::string& out, std::string_view s);

// The offset of the first byte that is not part of a well-formed sequence, or nullopt.
std::optional<std::size_t> first_invalid(std::string_view s);
inline bool is_valid(std::string_view s) { return !first_invalid(s).has_value(); }

// Raised for text that must be UTF-8 and is not; what() names the first invalid byte and its
// offset: "Invalid UTF-8: cannot decode byte 0xFF at offset 8".
class InvalidUtf8 : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Returns when `s` is well-formed UTF-8; throws InvalidUtf8 otherwise.
void require_valid(std::string_view s);

}  // namespace model::utf8

// Fuzzes the integer grammar of integer parameters (the "cost" of a payment) with any valid
// UTF-8 text, the only kind a parameter lookup hands over.
//
// Besides crashes it checks the grammar's laws: leading white space changes nothing; nothing
// parses with a blank after it; a parsed value survives being put in parentheses, and a
// value written with a leading digit negates with a "-" in front (modulo 2^64); the decimal and
// hexadecimal forms of every parsed value read back as that value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "check.hpp"
#include "http/params.hpp"
#include "model/utf8.hpp"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!model::utf8::is_valid(text)) return 0;
  const std::optional<std::int64_t> value = http::parse_integer(text);

  check(http::parse_integer(" \t\xc2\xa0" + text) == value);  // blank, tab, no-break space
  check(!http::parse_integer(text + " "));
  if (!value) return 0;

  check(http::parse_integer("(" + text + ")") == value);
  if (text[0] >= '0' && text[0] <= '9') {
    const auto negated = static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(*value));
    check(http::parse_integer("-" + text) == negated);
  }
  check(http::parse_integer(std::to_string(*value)) == value);
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(*value));
  check(http::parse_integer(hex) == value);
  return 0;
}

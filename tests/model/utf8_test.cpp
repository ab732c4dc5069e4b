/*
 * Checks that sanitize() returns well-formed UTF-8 unchanged and puts one U+FFFD in place of each
 * byte that belongs to no valid sequence.
 */
#include "model/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8Sanitize, KeepsWellFormedTextAndReplacesEachBadByte) {
  using namespace std::string_literals;
  const std::string bad = "\xef\xbf\xbd";  // U+FFFD
  // The s suffix keeps the null byte and what follows it, where a plain literal would end.
  // Replacement goes by byte, not by sequence: E2 80 before x gives two replacements, and the x
  // survives.
  const struct {
    std::string text, sanitized;
  } cases[] = {
      {"", ""},
      {"plain ascii, \x7f and \0 kept"s, "plain ascii, \x7f and \0 kept"s},
      {"caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80"},
      {"\xff", bad},
      {"\xff"
       "abc",
       bad + "abc"},
      {"abc\xff", "abc" + bad},
      {"a\xff\xfe"
       "b",
       "a" + bad + bad + "b"},
      {"\xc3", bad},  // truncated at the end
      {"\xe2\x80"
       "x",
       bad + bad + "x"},                  // truncated before ASCII: each byte replaced
      {"\xc0\xaf", bad + bad},            // overlong form
      {"\xed\xa0\x80", bad + bad + bad},  // surrogate
      {"\xc3\xa9\xff\xc3\xa9", "\xc3\xa9" + bad + "\xc3\xa9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(model::utf8::sanitize(c.text), c.sanitized) << testing::PrintToString(c.text);
  }
}

}  // namespace

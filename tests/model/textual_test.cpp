/*
 * Pins the exact text produced for strings, integers, lists and records. Quoting reads its input
 * as UTF-8 and writes characters beyond ASCII as decimal code points.
 */
#include "model/textual.hpp"

#include <gtest/gtest.h>

namespace model {
namespace {

TEST(Textual, QuotedForm) {
  // A C++ hex escape takes in every hex digit after it, hence the literals split in two. The bytes
  // C3 A9 are U+00E9, decimal 233, and a lone FF counts as U+FFFD, decimal 65533. SO before H also
  // needs the separator, as it would otherwise read as SOH.
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"Ann", "\"Ann\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"it's a b", "\"it's a b\""},
      {"Zo\xC3\xAB", "\"Zo\\235\""},
      // "\&" ends a numeric escape before any digit 0 to 9, and only before a digit.
      {"\xC3\xA9"
       "0",
       "\"\\233\\&0\""},
      {"\xC3\xA9"
       "1",
       "\"\\233\\&1\""},
      {"\xC3\xA9"
       "9",
       "\"\\233\\&9\""},
      {"\xC3\xA9/", "\"\\233/\""},
      {"\xC3\xA9:", "\"\\233:\""},
      {"\xFF"
       "7",
       "\"\\65533\\&7\""},
      {"\x7F"
       "1",
       "\"\\DEL1\""},
      {"\xC3\xA9\xC3\xA9", "\"\\233\\233\""},
      {"\xE2\x82\xAC", "\"\\8364\""},
      {"\xF0\x9F\x98\x80", "\"\\128512\""},
      {"\xC2\xA0", "\"\\160\""},
      {"\xC2\x80", "\"\\128\""},
      {"\xEF\xBF\xBD", "\"\\65533\""},
      {"<a>&", "\"<a>&\""},
      {"\t\n", "\"\\t\\n\""},
      {std::string("\0", 1) + "1", "\"\\NUL1\""},
      {"\x01\x1B\x7F", "\"\\SOH\\ESC\\DEL\""},
      {"\x0EH", "\"\\SO\\&H\""},
      {"\x0EI", "\"\\SOI\""},
      {"\a\b\v\f\r", "\"\\a\\b\\v\\f\\r\""},
      {"\xFF", "\"\\65533\""},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(quote(text), quoted) << quoted;
}

TEST(Textual, ValuesListsAndRecords) {
  EXPECT_EQ(show_int(-5), "-5");
  EXPECT_EQ(show_int_arg(-5), "(-5)");
  EXPECT_EQ(show_int_arg(5), "5");
  // This value has no positive counterpart in 64 bits, so negating it before printing would
  // overflow.
  EXPECT_EQ(show_int(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(show_list({}), "[]");
  EXPECT_EQ(show_list({"a", "b"}), "[a,b]");
  EXPECT_EQ(RecordForm("R").field("x", "1").field("y", "True").str(), "R {x = 1, y = True}");
}

}  // namespace
}  // namespace model

/*
 * Checks the JSON text writers byte for byte: string literals, appending to an existing buffer,
 * and objects built by chained calls. Valid UTF-8 passes through as it is, and invalid bytes are
 * replaced, so the output stays valid UTF-8.
 */
#include "model/json.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using model::json_string;

TEST(JsonString, EscapesExactlyTheRequiredCharacters) {
  using namespace std::string_literals;
  // The s suffix keeps the zero byte inside the three-character text. Literals are split after
  // \xff and \xbd because a following "b" would be read as another hex digit.
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"", R"("")"},
      {"plain text 123", R"("plain text 123")"},
      {"A\"\n", R"("A\"\n")"},
      {"back\\slash", R"("back\\slash")"},
      {"\r\t", R"("\r\t")"},
      {"\x01", R"("\u0001")"},
      {"\x1f", R"("\u001f")"},
      {"\x1a\x0b", R"("\u001a\u000b")"},
      {"\b\f", R"("\u0008\u000c")"},  // no one-letter escapes for these two
      {"a\0b"s, R"("a\u0000b")"},
      {"</script>", R"("</script>")"},  // solidus unescaped, also after "<"
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xe2\x80\xa8", "\"\xe2\x80\xa8\""},  // U+2028 as its three bytes
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {"a\xff"
       "b",
       "\"a\xef\xbf\xbd"
       "b\""},                       // invalid byte becomes U+FFFD
      {"\xc3", "\"\xef\xbf\xbd\""},  // truncated sequence
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_string(c.text), c.json) << "text " << testing::PrintToString(c.text);
  }
}

TEST(JsonString, AppendKeepsWhatIsThere) {
  // The buffer's "x" must stay in front, with the quotes only around the added text.
  std::string out = "x";
  model::append_json_string(out, "y");
  EXPECT_EQ(out, "x\"y\"");
}

TEST(JsonObject, WritesMembersCompactlyInOrderAdded) {
  EXPECT_EQ(model::JsonObject().str(), "{}");
  // "b" comes before "a\"" because members keep the order of the calls and are not sorted. Keys
  // are escaped just like values.
  EXPECT_EQ(model::JsonObject()
                .integer("b", 0)
                .string("a\"", "x")
                .integer("min", std::numeric_limits<std::int64_t>::min())
                .integer("max", std::numeric_limits<std::int64_t>::max())
                .integer("neg", -300)
                .str(),
            R"({"b":0,"a\"":"x","min":-9223372036854775808,"max":9223372036854775807,"neg":-300})");
}

}  // namespace

/*
 * Covers the way from raw query and body text to the values a handler asks for. Percent decoding
 * and the two body parsers turn text into ordered name and value fields, and the content type
 * decides which parser applies. ParamList then searches the body fields and after them the query.
 * Integer parsing is a separate step on a single value. Most tests run a table of cases and print
 * the input on failure, so a new case is usually one more line.
 */
#include "http/params.hpp"

#include <gtest/gtest.h>

#include "http/request.hpp"
#include "http/text.hpp"
#include "model/utf8.hpp"

namespace http {
namespace {

// The flag selects form text, where "+" stands for a blank; percent sequences are decoded either
// way.
TEST(PercentDecode, PlusIsBlankOnlyInFormText) {
  EXPECT_EQ(percent_decode("a+b%21", true), "a b!");
  EXPECT_EQ(percent_decode("a+b%21", false), "a+b!");
  // The length is given because the decoded text ends in a zero byte, at which a plain literal
  // would be cut off.
  EXPECT_EQ(percent_decode("%2f%2F%00", false), std::string("//\0", 3));
  // A "%" without two hexadecimal digits stays as it is.
  EXPECT_EQ(percent_decode("100%", true), "100%");
  EXPECT_EQ(percent_decode("%4", true), "%4");
  EXPECT_EQ(percent_decode("%zz%4g", true), "%zz%4g");
  // The first "%" is followed by "%4", which is not two hexadecimal digits, so it stays; decoding
  // resumes at the second one, and "%41" becomes "A".
  EXPECT_EQ(percent_decode("%%41", true), "%A");
}

// A field is split at its first "=", so "k=v=w" has the value "v=w", and a field without "=" has
// an empty value. Repeated names stay in order, which the rule that the first one wins relies on.
TEST(ParseUrlencoded, SplitsAtAmpersandAndSemicolon) {
  struct Case {
    std::string text;
    std::vector<Field> fields;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"?", {}},
      {"?a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"??a=1", {{"?a", "1"}}},  // only one "?" begins the text
      {"a=1;name=x", {{"a", "1"}, {"name", "x"}}},
      {"name=a+b%21", {{"name", "a b!"}}},
      {"flag&x=", {{"flag", ""}, {"x", ""}}},
      {"k=v=w", {{"k", "v=w"}}},
      {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
      {"%6Eame=%E2%82%AC", {{"name", "\xE2\x82\xAC"}}},
      {"=v", {{"", "v"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_urlencoded(c.text), c.fields) << c.text;
}

// Parameters after the media type do not disturb the comparison, but letter case does:
// "Application/X-WWW-Form-Urlencoded" is no form.
TEST(FormBodyKind, MediaTypeComparedExactly) {
  using K = FormBody::Kind;
  auto kind = [](std::string_view type) { return form_body_kind(type); };
  EXPECT_EQ(kind("application/x-www-form-urlencoded")->kind, K::urlencoded);
  EXPECT_EQ(kind("application/x-www-form-urlencoded; charset=UTF-8")->kind, K::urlencoded);
  const auto multipart = kind("multipart/form-data; boundary=----abc");
  ASSERT_TRUE(multipart);
  EXPECT_EQ(multipart->kind, K::multipart);
  EXPECT_EQ(multipart->boundary, "----abc");
  // The boundary is found behind other parameters, and its quotes are not part of it.
  EXPECT_EQ(kind("multipart/form-data; charset=x; boundary=\"a b\"")->boundary, "a b");
  // Multipart without a boundary, or with an empty one, counts as no form at all, since nothing
  // would tell where its parts end.
  for (std::string_view none :
       {"multipart/form-data", "multipart/form-data; boundary=", "text/plain",
        "Application/X-WWW-Form-Urlencoded", "application/json", ""}) {
    EXPECT_FALSE(kind(none)) << none;
  }
}

// The line break before a delimiter belongs to the delimiter: "Bread" has none at its end, while
// the one inside "line one\r\nline two" stays. Header names are matched in any case, names may go
// without quotes, and a ";" inside quotes does not end the name.
TEST(ParseMultipart, FieldsInBodyOrderFilesAndNamelessPartsSkipped) {
  const std::string body =
      "preamble\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"name\"\r\n"
      "\r\n"
      "Bread\r\n"
      "--XyZ\r\n"
      "content-disposition: form-data; name=\"upload\"; filename=\"a.txt\"\r\n"
      "Content-Type: text/plain\r\n"
      "\r\n"
      "file content\r\n"
      "--XyZ\r\n"
      "Content-Type: text/plain\r\n"
      "\r\n"
      "no name\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"a;b\"\r\n"
      "\r\n"
      "line one\r\nline two\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=empty\r\n"
      "\r\n"
      "\r\n"
      "--XyZ--\r\n"
      "epilogue";
  const std::vector<Field> expected = {
      {"name", "Bread"}, {"a;b", "line one\r\nline two"}, {"empty", ""}};
  EXPECT_EQ(parse_multipart(body, "XyZ"), expected);
}

TEST(ParseMultipart, MalformedBodiesYieldWhatCouldBeRead) {
  const std::string first = "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n";
  struct Case {
    std::string body;
    std::vector<Field> fields;
  };
  // A part counts only once a delimiter follows it. The first part alone gives no field, yet with
  // "--b--" or even the malformed "--bX" behind it, it gives a=1.
  const std::vector<Case> cases = {
      {"", {}},
      {"no delimiter at all", {}},
      {first + "--b--", {{"a", "1"}}},
      // The second part is cut short: only the first is known to be whole.
      {first + "--b\r\nContent-Disposition: form-data; name=\"c\"\r\n\r\n3", {{"a", "1"}}},
      {first + "--b\r\nContent-Disposition: form-data; name=\"c\"", {{"a", "1"}}},
      {first + "--bX\r\n\r\n", {{"a", "1"}}},
      {first, {}},
      {"--b\r\n\r\nheaderless\r\n--b--", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_multipart(c.body, "b"), c.fields) << c.body;
}

TEST(ParseInteger, AcceptedForms) {
  // Values wrap around at 64 bits instead of failing: 18446744073709551617 is 2^64 + 1 and gives
  // 1, and 2^63 gives INT64_MIN. Leading zeros do not mean octal, so "007" is 7. Some literals are
  // split because the "3" would otherwise be read as a further digit of the hexadecimal escape.
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"0", 0},
      {"3", 3},
      {" 3", 3},
      {"\t\n\v\f\r 3", 3},
      {"\xC2\xA0"
       "3",
       3},  // no-break space
      {"\xE2\x80\x83\xE3\x80\x80"
       "3",
       3},  // em space, ideographic space
      {"(3)", 3},
      {"((3))", 3},
      {"( 3 )", 3},
      {"( ( -3 ) )", -3},
      {"-3", -3},
      {"- 3", -3},
      {"(-3)", -3},
      {"007", 7},
      {"0x1F", 31},
      {"0X1f", 31},
      {"0o17", 15},
      {"0O17", 15},
      {"-0x10", -16},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MIN},
      {"18446744073709551615", -1},
      {"18446744073709551617", 1},
      {"-9223372036854775808", INT64_MIN},
      {"0xFFFFFFFFFFFFFFFFF", -1},
  };
  for (const auto& [text, value] : cases) {
    const auto parsed = parse_integer(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, value) << text;
  }
}

TEST(ParseInteger, RefusedForms) {
  // Blanks may lead but not trail, except inside parentheses: " 3" and "( 3 )" are accepted, "3 "
  // is not. A minus sign belongs inside the parentheses, parentheses must balance, and a plus sign
  // is refused.
  for (std::string_view text : {"",
                                " ",
                                "12.5",
                                "+3",
                                "3 ",
                                "3\xC2\xA0",
                                "1e3",
                                "(3",
                                "3)",
                                "((3)",
                                "-(3)",
                                "--3",
                                "0x",
                                "0xg",
                                "0o8",
                                "0b1",
                                "x1",
                                "3a",
                                "- ",
                                "()",
                                "3 )",
                                "\xE2\x80\x8B"
                                "3" /* zero-width space is no space */}) {
    EXPECT_FALSE(parse_integer(text)) << text;
  }
}

// The bytes of the value found, or nullopt.
std::optional<std::string> found(const ParamList& params, std::string_view name) {
  // May throw, since the lookup itself can fail on a name that is not valid UTF-8.
  const auto value = params.find(name);
  if (!value) return std::nullopt;
  return value->bytes;
}

TEST(ParamList, BodyFieldsComeBeforeQueryAndFirstWins) {
  // Both sources have a "name", and "body" wins over "second" and "query". Names are compared with
  // their case, so "Name" is not found.
  const ParamList params({{"name", "body"}, {"name", "second"}, {"cost", "1"}},
                         "name=query&only=q&only=r");
  EXPECT_EQ(found(params, "name"), "body");
  EXPECT_EQ(found(params, "only"), "q");
  EXPECT_EQ(found(params, "cost"), "1");
  EXPECT_EQ(found(params, "Name"), std::nullopt);
  EXPECT_EQ(found(params, "missing"), std::nullopt);
  EXPECT_TRUE(params.find("name")->from_body);
  EXPECT_FALSE(params.find("only")->from_body);
}

TEST(ParamList, OnlyTheQuestionMarkThatBeginsTheQueryIsDropped) {
  const ParamList doubled({}, Request("GET", "/validateSignIn??token=x", {}).query());
  EXPECT_EQ(found(doubled, "token"), std::nullopt);
  EXPECT_EQ(found(doubled, "?token"), "x");
  const ParamList single({}, Request("GET", "/validateSignIn?token=x", {}).query());
  EXPECT_EQ(found(single, "token"), "x");
}

TEST(ParamList, QueryIsDecodedLenientlyBodyNamesStrictlyOnLookupBodyValuesNot) {
  using model::utf8::InvalidUtf8;
  // In the query an invalid byte becomes the replacement character U+FFFD, the bytes EF BF BD.
  const ParamList query_only({}, "name=%FFx");
  EXPECT_EQ(found(query_only, "name"), "\xEF\xBF\xBDx");

  // A lookup goes through the body fields in order and decodes each name on the way. "ok" matches
  // before the bad name is reached; "after" stands in the query, behind all body fields, so its
  // lookup has to pass it.
  const ParamList params({{"ok", "1"}, {"bad\xFF", "v"}, {"val", "\xC3"}}, "after=1");
  EXPECT_EQ(found(params, "ok"), "1");                // found before the invalid name
  EXPECT_THROW(params.find("after"), InvalidUtf8);    // the lookup meets the invalid name
  EXPECT_THROW(params.find("missing"), InvalidUtf8);  // so does a lookup of an absent name
  // A value is handed out as it is: whoever uses it decodes it.
  const ParamList bad_value({{"val", "\xC3"}}, "");
  EXPECT_EQ(found(bad_value, "val"), "\xC3");
}

}  // namespace
}  // namespace http

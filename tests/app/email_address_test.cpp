/*
 * Checks is_valid_email against two tables, addresses it must accept and strings it must refuse,
 * and then against very deep comment nesting. Each table drives a parameterised suite with a
 * single expectation, so a new case is one more string in the right table.
 */
#include "app/email_address.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using app::is_valid_email;

// The two fixtures are separate types because a table is bound to a suite by its fixture's name,
// and each suite expects the opposite answer.
class AcceptedAddress : public testing::TestWithParam<std::string> {};
class RefusedAddress : public testing::TestWithParam<std::string> {};

TEST_P(AcceptedAddress, IsValid) { EXPECT_TRUE(is_valid_email(GetParam())); }
TEST_P(RefusedAddress, IsInvalid) { EXPECT_FALSE(is_valid_email(GetParam())); }

// Cases are numbered by position, so a string inserted in the middle renumbers the ones after it.
// The string with a zero byte gives its length, 8, because construction from a plain literal would
// stop at that byte.
INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedAddress,
    testing::Values("a@b", "a.b@c.d", "john.doe@example.org", " a@b ", "\t a@b \t",
                    "!#$%&'*+-/=?^_`{|}~@x",
                    // quoted strings, quoted pairs, obsolete local parts
                    "\"john doe\"@x.org", "\"\"@b", "\"a\\\"b\\\\c\"@d", "\"a@b\"@c", "\"a\".b@c",
                    "a.\"b c\".d@e", "a . b@c", std::string("\"a\\\0b\"@c", 8), "\"a\\\nb\"@c",
                    std::string("\"\x01\x7f\"@c"),
                    // comments, nested, with quoted pairs, around every token
                    "(comment)a@b", "a(x)@b", "a@(x)b", "a@b(x)", "a(x(y\\)z)w)@b", "a@b (c) (d)",
                    "(a)(b)a@b", "a(x) . (y)b@c",
                    // folding white space
                    "a\r\n @b", "a@b\r\n\t", "a \r\n \r\n .b@c", "\"a\r\n b\"@c",
                    // domains: one label, obsolete CFWS around dots, literals
                    "a@b . c", "a@[127.0.0.1]", "a@[IPv6:::1]", "a@[]", "a@ [ a b ] ", "a@[\\]]",
                    std::string("a@[\x01]"),
                    // UTF-8 beyond ASCII
                    "zo\xc3\xab@example.org",
                    "\xe7\x94\xa8\xe6\x88\xb7@\xe4\xbe\x8b\xe5\xad\x90.cn", "\"zo\xc3\xab\"@x",
                    "a(\xc3\xab)@x", "a@[\xc3\xab]", "\"\\\xc3\xab\"@x", "\xf0\x9f\x98\x80@x",
                    "\xef\xbf\xbd@x"));

// Many entries are near twins of accepted ones: a line break followed by a space folds, while two
// breaks in a row before the space do not. The ill-formed UTF-8 includes overlong forms (C0 AF), a
// surrogate (ED A0 80) and a value above U+10FFFF (F4 90 80 80).
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedAddress,
    testing::Values("", "not an address", "a", "@", "a@", "@b", "a@@b", "a@b@c", "a..b@c", "a@b.",
                    ".a@b", "a.@b", "a@.b", "a@b..c", "a b@c", "a@b c", "a\"b\"@c", "a@\"b\"",
                    "\"unterminated@x", "\"a\"\"b\"@c", "\"a\\\"@b", "a(b@c", "(a@b", "a@b)",
                    "a@b(", "a@(b", "a@[b", "a@[a[b]", "a@[a]b", "a@b]", "a,b@c", "a;b@c", "a<b>@c",
                    "<a@b>", "a\\b@c", "a@b\\",
                    // line breaks are only allowed as folding white space
                    "a@b\r\n", "a\r\n\r\n @b", "a\n@b", "a\r@b", "\"a\nb\"@c",
                    // control bytes outside quoted strings, comments and literals
                    std::string("a\0@b", 4), "a\x01@b", "a@b\x7f",
                    // ill-formed UTF-8
                    "zo\xeb@example.org", "\xc3@x", "\xc3(@x", "\xc0\xaf@x", "\xe0\x80\xaf@x",
                    "\xed\xa0\x80@x", "\xf4\x90\x80\x80@x", "\xf8\x88\x80\x80\x80@x", "\x80@x",
                    "\"\\\xff\"@x", "a@[\xff]"));

TEST(EmailAddress, DeeplyNestedCommentsNeedNoStack) {
  const std::string depth(200000, '(');
  const std::string closing(200000, ')');
  EXPECT_TRUE(is_valid_email(depth + closing + "a@b"));
  // With one closing parenthesis fewer, 199999 against 200000, the outermost comment stays open
  // and swallows "a@b", so no address is left.
  EXPECT_FALSE(is_valid_email(depth + closing.substr(1) + "a@b"));
}

}  // namespace

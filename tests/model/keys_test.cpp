/*
 * Checks three ways of turning a typed key into text or JSON and back: path pieces, JSON numbers,
 * and the record-like text that show writes and read_key parses. Each has its own tolerance. Path
 * pieces allow a plus sign but no spaces, JSON rounds fractions down, and the record form allows
 * spaces and parentheses but no plus sign. In all three, a number beyond 64 bits gives a failure
 * and never a wrapped key.
 */
#include "model/keys.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "model/show.hpp"

namespace model {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(KeyPathPiece, AcceptsOnlySignedDecimalInRange) {
  // Several pieces can mean the same key, as "42" and "+42" do. The last three rows lie outside
  // the range, two of them by exactly one.
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {"42", 42},
      {"+42", 42},
      {"-0", 0},
      {"007", 7},
      {"-5", -5},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {" 42", std::nullopt},
      {"42 ", std::nullopt},
      {"4 2", std::nullopt},
      {"42a", std::nullopt},
      {"0x2a", std::nullopt},
      {"+-1", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const auto key = key_from_path_piece<UserId>(text);
    EXPECT_EQ(key.has_value(), expected.has_value()) << '"' << text << '"';
    // The values are compared only when both exist, so a mismatch in presence is reported above
    // without reading an empty optional.
    if (key && expected) {
      EXPECT_EQ(key->value, *expected) << text;
    }
  }
  // Writing gives the plain decimal form, with no plus sign or leading zeros.
  EXPECT_EQ(key_to_path_piece(PaymentId{42}), "42");
  EXPECT_EQ(key_to_path_piece(PaymentId{-5}), "-5");
}

TEST(KeyJson, NumbersGiveTheirFloorOtherKindsFail) {
  using nlohmann::json;
  // Rounding goes down, so 2.7 gives 2 but -2.5 gives -3. The largest key has no exact double, so
  // integers must be taken over without passing through floating point.
  const std::pair<json, std::int64_t> numbers[] = {
      {json(3), 3},     {json(2.7), 2},     {json(-2.5), -3},
      {json(-3.0), -3}, {json(kMin), kMin}, {json::parse("9223372036854775807"), kMax},
  };
  for (const auto& [value, expected] : numbers) {
    const auto key = key_from_json<SignInId>(value);
    ASSERT_TRUE(key) << value.dump() << ": " << key.error();
    EXPECT_EQ(key.value().value, expected) << value.dump();
  }
  // The kind is checked first: the string "5" fails although it holds a number.
  // 9223372036854775808 parses as an unsigned integer and 1e19 as a double, so the range has to be
  // checked for both representations. The message repeats the number as JSON prints it.
  const std::pair<json, std::string> failures[] = {
      {json("5"), "when expecting a Int64, encountered String instead"},
      {json::object(), "when expecting a Int64, encountered Object instead"},
      {json::array({1}), "when expecting a Int64, encountered Array instead"},
      {json(true), "when expecting a Int64, encountered Boolean instead"},
      {json(nullptr), "when expecting a Int64, encountered Null instead"},
      {json::parse("9223372036854775808"), "Int64 out of range: 9223372036854775808"},
      {json(1e19), "Int64 out of range: 1e+19"},
      {json(-1e19), "Int64 out of range: -1e+19"},
  };
  for (const auto& [value, text] : failures) {
    const auto key = key_from_json<SignInId>(value);
    ASSERT_FALSE(key) << value.dump();
    EXPECT_EQ(key.error(), text);
  }
  EXPECT_EQ(key_to_json(UserId{5}).dump(), "5");
  EXPECT_EQ(key_to_json(UserId{-5}).dump(), "-5");
}

TEST(KeyReadForm, ReadsTheTextualFormBack) {
  // kMin is the hard case: its digits without the sign exceed kMax, so a reader that parsed them
  // as a positive int64 before negating would fail.
  for (std::int64_t n : {std::int64_t{0}, std::int64_t{5}, std::int64_t{-5}, kMin, kMax}) {
    EXPECT_EQ(read_key<UserId>(show(UserId{n})), UserId{n});
    EXPECT_EQ(read_key<PaymentId>(show(PaymentId{n})), PaymentId{n});
    EXPECT_EQ(read_key<SignInId>(show(SignInId{n})), SignInId{n});
  }
}

TEST(KeyReadForm, WhiteSpaceAndParentheses) {
  // White space is optional between tokens, and parentheses may be nested around the outer record,
  // the inner record or the number. Leading zeros are accepted, so 007 reads as 7.
  const std::pair<std::string, std::int64_t> accepted[] = {
      {"UserKey{unUserKey=SqlBackendKey{unSqlBackendKey=5}}", 5},
      {" \t\nUserKey  {  unUserKey =\nSqlBackendKey { unSqlBackendKey = -5 } }  ", -5},
      {"((UserKey {unUserKey = SqlBackendKey {unSqlBackendKey = 5}}))", 5},
      {"( ( UserKey {unUserKey = (( SqlBackendKey {unSqlBackendKey = 5} ))} ) )", 5},
      {"UserKey {unUserKey = SqlBackendKey {unSqlBackendKey = (-5)}}", -5},
      {"UserKey {unUserKey = SqlBackendKey {unSqlBackendKey = 007}}", 7},
  };
  for (const auto& [text, n] : accepted) EXPECT_EQ(read_key<UserId>(text), UserId{n}) << text;
}

TEST(KeyReadForm, OtherShapesGiveNoKey) {
  // Both the record name and the field name must match the key type, including case, so text for
  // one kind of key cannot be read as another. Unbalanced brackets and trailing text fail, and a
  // minus sign must touch its digits. The value 9223372036854775808 is one too large and gives no
  // key.
  const std::string rejected[] = {
      "",
      "5",
      "PaymentKey {unPaymentKey = SqlBackendKey {unSqlBackendKey = 5}}",
      "UserKey {unPaymentKey = SqlBackendKey {unSqlBackendKey = 5}}",
      "UserKeyX {unUserKey = SqlBackendKey {unSqlBackendKey = 5}}",
      "userKey {unUserKey = SqlBackendKey {unSqlBackendKey = 5}}",
      "UserKey {unUserKey = 5}",
      "UserKey {unUserKey = SqlBackendKey {unSqlBackendKey = 5}",
      "UserKey {unUserKey = SqlBackendKey {unSqlBackendKey = 5}} x",
      "(UserKey {unUserKey = SqlBackendKey {unSqlBackendKey = 5}}",
      "UserKey {unUserKey = SqlBackendKey {unSqlBackendKey = 5}})",
      "UserKey {unUserKey = SqlBackendKey {unSqlBackendKey = - 5}}",
      "UserKey {unUserKey = SqlBackendKey {unSqlBackendKey = +5}}",
      "UserKey {unUserKey = SqlBackendKey {unSqlBackendKey = 5a}}",
      "UserKey {unUserKey = SqlBackendKey {unSqlBackendKey = 5.0}}",
      "UserKey {unUserKey = SqlBackendKey {unSqlBackendKey = 9223372036854775808}}",
      "UserKey {unUserKey = SqlBackendKey {unSqlBackendKey = }}",
  };
  for (const auto& text : rejected) EXPECT_EQ(read_key<UserId>(text), std::nullopt) << text;
}

}  // namespace
}  // namespace model

/*
 * Fixes both directions of the payment JSON: the encoder's exact text, and the values and error
 * messages of the decoder. Two sample payments are shared by the encoding, read-back and show
 * tests. The decoder's tables start from one valid object that with() alters, so a row mostly
 * states just the member that differs. Encoding is strict about layout, while decoding tolerates
 * unknown members, padded times and fractional costs.
 */
#include "model/json_payment.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

namespace {

using model::make_utc;
using model::json::Payment;

// The last argument of make_utc is in picoseconds: 123'456'000'000 of them are 0.123456 seconds.
const Payment kBread{make_utc(2015, 8, 1, 12, 34, 56, 123'456'000'000), "Bread", 1250, "Alpha"};
// Without a fraction the time is on the whole second, yet the encoder still writes twelve zeros.
const Payment kRefund{make_utc(2015, 8, 2, 7, 0, 0), "Refund", -300, "Beta"};

// The members follow an order of their own, not that of the struct, and the whole string is
// compared, so order, spacing and the twelve fraction digits all count.
const std::string kBreadJson =
    R"({"cost":1250,"userName":"Alpha","creation":"2015-08-01T12:34:56.123456000000Z","name":"Bread"})";
const std::string kRefundJson =
    R"({"cost":-300,"userName":"Beta","creation":"2015-08-02T07:00:00.000000000000Z","name":"Refund"})";

TEST(JsonPaymentEncode, WritesMembersInFixedOrder) {
  EXPECT_EQ(model::json::to_json(kBread), kBreadJson);
  EXPECT_EQ(model::json::to_json(kRefund), kRefundJson);
}

TEST(JsonPaymentEncode, CarriesEveryValueAsItIs) {
  // The extreme costs must appear digit for digit; a detour through double would round
  // 9223372036854775807. A single picosecond fills the last of the twelve fraction digits, and the
  // two bytes of a non-ASCII letter pass through unescaped.
  const struct {
    Payment payment;
    const char* json;
  } cases[] = {
      {{make_utc(2015, 8, 1, 9, 5, 7), "", 0, ""},
       R"({"cost":0,"userName":"","creation":"2015-08-01T09:05:07.000000000000Z","name":""})"},
      {{make_utc(2015, 8, 1, 23, 59, 59, 500'000'000'000), "a\"b\\c\nd",
        std::numeric_limits<std::int64_t>::max(), "Zo\xc3\xab"},
       "{\"cost\":9223372036854775807,\"userName\":\"Zo\xc3\xab\",\"creation\":"
       "\"2015-08-01T23:59:59.500000000000Z\",\"name\":\"a\\\"b\\\\c\\nd\"}"},
      {{make_utc(2015, 8, 1, 12, 34, 56, 1), "x", std::numeric_limits<std::int64_t>::min(), "y"},
       R"({"cost":-9223372036854775808,"userName":"y","creation":"2015-08-01T12:34:56.000000000001Z","name":"x"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(model::json::to_json(c.payment), c.json);
}

TEST(JsonPaymentEncode, ArrayKeepsListOrder) {
  // An empty list still gives a valid array, and the cases after it show a bare comma between
  // elements and none at the end.
  EXPECT_EQ(model::json::to_json(std::vector<Payment>{}), "[]");
  EXPECT_EQ(model::json::to_json(std::vector<Payment>{kBread}), "[" + kBreadJson + "]");
  EXPECT_EQ(model::json::to_json(std::vector<Payment>{kBread, kRefund}),
            "[" + kBreadJson + "," + kRefundJson + "]");
}

TEST(JsonPaymentDecode, ReadsWhatTheEncoderWrites) {
  auto decoded = model::json::parse_json(nlohmann::json::parse(kBreadJson));
  ASSERT_TRUE(decoded) << decoded.error();
  const Payment& payment = *decoded;
  // The time must survive the round trip with its fraction, so the decoder has to read all twelve
  // digits back.
  EXPECT_EQ(payment.creation, kBread.creation);
  EXPECT_EQ(payment.name, "Bread");
  EXPECT_EQ(payment.cost, 1250);
  EXPECT_EQ(payment.user_name, "Alpha");
}

// A valid object with one member replaced (or removed, for a discarded value).
nlohmann::json with(const char* key, nlohmann::json value) {
  // "extra" is a member the decoder does not know; it stays in most of the cases that must decode,
  // so unknown members are ignored.
  nlohmann::json object = {{"creation", "2015-08-01T09:05:07Z"},
                           {"name", "n"},
                           {"cost", 7},
                           {"userName", "u"},
                           {"extra", {1}}};
  if (value.is_discarded()) {
    object.erase(key);
  } else {
    object[key] = std::move(value);
  }
  return object;
}

// Marks a member to be removed. Null could not do this, because null is itself one of the values
// under test.
const nlohmann::json kMissing = nlohmann::json::value_t::discarded;

TEST(JsonPaymentDecode, AcceptsLenientTimesAndFloorsCost) {
  // Spaces around the time are accepted, and ".5" becomes 500'000'000'000 picoseconds. Cost is
  // rounded down, not towards zero: 12.7 gives 12, but -0.5 gives -1.
  const struct {
    nlohmann::json object;
    model::UtcTime creation;
    std::int64_t cost;
  } cases[] = {
      {with("extra", kMissing), make_utc(2015, 8, 1, 9, 5, 7), 7},
      {with("creation", " 2015-08-01T09:05:07.5Z "), make_utc(2015, 8, 1, 9, 5, 7, 500'000'000'000),
       7},
      {with("cost", 12.7), make_utc(2015, 8, 1, 9, 5, 7), 12},
      {with("cost", -0.5), make_utc(2015, 8, 1, 9, 5, 7), -1},
      {with("cost", std::numeric_limits<std::int64_t>::min()), make_utc(2015, 8, 1, 9, 5, 7),
       std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& c : cases) {
    auto decoded = model::json::parse_json(c.object);
    ASSERT_TRUE(decoded) << c.object << ": " << decoded.error();
    EXPECT_EQ(decoded->creation, c.creation) << c.object;
    EXPECT_EQ(decoded->cost, c.cost) << c.object;
  }
}

TEST(JsonPaymentDecode, ReportsTheFirstFailingCheck) {
  // With both members absent the error must name "name", which shows that it is looked up before
  // "cost".
  nlohmann::json no_name_no_cost = with("name", kMissing);
  no_name_no_cost.erase("cost");
  // A wrong kind is reported by its JSON kind name, while a time without "T" or the final "Z" is a
  // parse failure. 9223372036854775808 is one above the largest int64. Converting -1e300 to int64
  // would be undefined, so a range error is expected instead.
  const struct {
    nlohmann::json value;
    const char* error;
  } cases[] = {
      {nlohmann::json::array({with("extra", 1)}),
       "when expecting a record (:*:), encountered Array instead"},
      {"text", "when expecting a record (:*:), encountered String instead"},
      {nullptr, "when expecting a record (:*:), encountered Null instead"},
      {with("creation", kMissing), R"(The key "creation" was not found)"},
      {no_name_no_cost, R"(The key "name" was not found)"},
      {with("cost", kMissing), R"(The key "cost" was not found)"},
      {with("userName", kMissing), R"(The key "userName" was not found)"},
      {with("creation", nullptr), "when expecting a UTCTime, encountered Null instead"},
      {with("creation", 5), "when expecting a UTCTime, encountered Number instead"},
      {with("creation", "2015-08-01 09:05:07Z"), "could not parse ISO-8601 date"},
      {with("creation", "2015-08-01T09:05:07"), "could not parse ISO-8601 date"},
      {with("name", nlohmann::json::object()), "when expecting a Text, encountered Object instead"},
      {with("cost", "1"), "when expecting a Int, encountered String instead"},
      {with("cost", true), "when expecting a Int, encountered Boolean instead"},
      {with("userName", nullptr), "when expecting a Text, encountered Null instead"},
      {with("cost", 9223372036854775808u), "the number is outside the Int range"},
      {with("cost", -1e300), "the number is outside the Int range"},
  };
  for (const auto& c : cases) {
    auto decoded = model::json::parse_json(c.value);
    ASSERT_FALSE(decoded) << c.value;
    EXPECT_EQ(decoded.error(), c.error) << c.value;
  }
}

TEST(JsonPaymentShow, IsRecordSyntax) {
  // Here the time has a space and "UTC", and its fraction ends at the last non-zero digit:
  // .123456, not twelve digits.
  EXPECT_EQ(
      model::json::show(kBread),
      R"(Payment {creation = 2015-08-01 12:34:56.123456 UTC, name = "Bread", cost = 1250, userName = "Alpha"})");
  // Unlike the JSON, this form escapes non-ASCII characters by decimal code point: U+00E9 becomes
  // \233. A whole second shows no fraction.
  EXPECT_EQ(
      model::json::show({make_utc(2015, 8, 2, 7, 0, 0), "caf\xc3\xa9", -5, "a\"b"}),
      R"(Payment {creation = 2015-08-02 07:00:00 UTC, name = "caf\233", cost = -5, userName = "a\"b"})");
}

}  // namespace

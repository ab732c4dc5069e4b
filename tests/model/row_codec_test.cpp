/*
 * Checks the conversion between records and database rows in both directions, without opening a
 * database. Rows are built in memory, and encoded records are fed back to the decoders. A value
 * that does not decode comes back as an error text in Expected; decode_entity turns a record's
 * error into a MarshalError, while a bad key or a wrong number of key values raises ProgramError.
 * The later tests pin down the printed form of values, which those error texts embed, and the
 * column descriptions with their accessors.
 */
#include "model/row_codec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "model/failure.hpp"
#include "model/fields.hpp"

namespace model {
namespace {

// The last argument counts picoseconds: 500'000'000'000 is half a second, which appears as
// 10:11:12.5 in the expected texts.
const UtcTime kTime = make_utc(2015, 8, 9, 10, 11, 12, 500'000'000'000);
const User kUser{kTime, "ann@example.org", "Ann"};
const Payment kPayment{UserId{7}, kTime, "Bread", -5};
const SignIn kSignIn{"digest", kTime, "ann@example.org", true};

// These three helpers choose the kind of value through the C++ type: std::string gives Text,
// std::int64_t gives Int64 and Bytes gives Bytes, the labels that show_row_value prints.
RowValue text(const char* s) { return std::string(s); }
RowValue integer(std::int64_t n) { return n; }
RowValue bytes(std::string s) { return Bytes{std::move(s)}; }

// A selected row: "id" followed by the record's values.
Row selected(std::int64_t id, const Row& record) {
  // The braces make id the first element, not a length.
  Row row{id};
  row.insert(row.end(), record.begin(), record.end());
  return row;
}

template <class T>
std::string failure_text(const Expected<T>& decoded) {
  // The placeholder turns an unexpected success into a readable mismatch and avoids asking a
  // decoded value for its error.
  return decoded ? "(decoded)" : decoded.error();
}

template <class Record>
std::string failure_of(const Row& row) {
  // Record cannot be deduced from the row, so callers have to name it.
  return failure_text(from_persist_values<Record>(row));
}

TEST(RowCodec, RecordsEncodeInRowOrderAndDecodeBack) {
  // Encoded rows carry no key: a User gives three values, a Payment and a SignIn four each. Times
  // and booleans keep their own kinds here and are not turned into text or integers.
  EXPECT_EQ(to_persist_fields(kUser), (Row{kTime, text("ann@example.org"), text("Ann")}));
  EXPECT_EQ(to_persist_fields(kPayment), (Row{integer(7), kTime, text("Bread"), integer(-5)}));
  EXPECT_EQ(to_persist_fields(kSignIn),
            (Row{text("digest"), kTime, text("ann@example.org"), true}));

  // decode_entity expects the key in front of the record's values, which is what selected() adds.
  EXPECT_EQ(decode_entity<User>(selected(1, to_persist_fields(kUser))),
            (Entity<User>{UserId{1}, kUser}));
  EXPECT_EQ(decode_entity<Payment>(selected(2, to_persist_fields(kPayment))),
            (Entity<Payment>{PaymentId{2}, kPayment}));
  EXPECT_EQ(decode_entity<SignIn>(selected(3, to_persist_fields(kSignIn))),
            (Entity<SignIn>{SignInId{3}, kSignIn}));
}

// Rows as SQLite hands them back: times as stored text, booleans as integers.
TEST(RowCodec, StoredRowsDecode) {
  // Blanks around the time are accepted, and an integer in a text field is read as its decimal
  // digits.
  const Row user{text(" 2015-08-09T10:11:12.000001 "), text("a"), integer(42)};
  const auto decoded = from_persist_values<User>(user);
  ASSERT_TRUE(decoded) << decoded.error();
  // The fraction .000001 is one microsecond, or 1'000'000 picoseconds.
  EXPECT_EQ(decoded.value().user_creation, make_utc(2015, 8, 9, 10, 11, 12, 1'000'000));
  EXPECT_EQ(decoded.value().user_name, "42");

  // Numbers become text without the parentheses that error messages put around negatives. Bytes
  // are read as UTF-8, and the invalid byte FF becomes the replacement character U+FFFD, whose
  // encoding is EF BF BD.
  const std::pair<RowValue, std::string> names[] = {
      {integer(-42), "-42"},
      {1.5, "1.5"},
      {-1.5, "-1.5"},
      {0.01, "1.0e-2"},
      {bytes("Zo\xC3\xAB"), "Zo\xC3\xAB"},
      {bytes("a\xFF"), "a\xEF\xBF\xBD"},
  };
  for (const auto& [value, expected] : names) {
    const auto payment = from_persist_values<Payment>(
        Row{integer(1), text("2015-08-09T10:11:12"), value, integer(0)});
    ASSERT_TRUE(payment) << payment.error();
    EXPECT_EQ(payment.value().payment_name, expected);
  }

  // Fractions are cut toward zero, so -3.9 gives -3 and not -4. The smallest 64-bit integer passes
  // unchanged.
  const std::pair<RowValue, std::int64_t> costs[] = {
      {3.9, 3},
      {-3.9, -3},
      {integer(std::numeric_limits<std::int64_t>::min()),
       std::numeric_limits<std::int64_t>::min()}};
  for (const auto& [value, expected] : costs) {
    const auto payment =
        from_persist_values<Payment>(Row{2.9, text("2015-08-09T10:11:12"), text("n"), value});
    ASSERT_TRUE(payment) << payment.error();
    EXPECT_EQ(payment.value().payment_cost, expected);
    // The key field follows the same rule: the row holds 2.9 and the key is 2.
    EXPECT_EQ(payment.value().payment_user_id, UserId{2});
  }

  // Integers and bytes follow different rules. Any nonzero integer is true, so 2 and -1 both
  // count, while bytes must spell the value 0 or 1, with an optional sign and leading zeros: "001"
  // is true and "-000" is false.
  const std::pair<RowValue, bool> flags[] = {
      {integer(0), false},  {integer(1), true},  {integer(2), true},   {integer(-1), true},
      {bytes("0"), false},  {bytes("1"), true},  {bytes("-0"), false}, {bytes("+1"), true},
      {bytes("001"), true}, {bytes("01"), true}, {bytes("+0"), false}, {bytes("-000"), false},
  };
  for (const auto& [value, expected] : flags) {
    const auto sign_in =
        from_persist_values<SignIn>(Row{text("t"), text("2015-08-09T10:11:12"), text("e"), value});
    ASSERT_TRUE(sign_in) << sign_in.error();
    EXPECT_EQ(sign_in.value().sign_in_is_used, expected) << show_row_value(value);
  }
  // A byte string is a boolean only when it reads as a decimal integer of value 0 or 1.
  for (const std::string refused :
       {"-1", "-0001", "10", "2", "+", "-", "", "+-1", " 1", "1 ", "1.0", "18446744073709551617"}) {
    // The last refused string is 2^64 + 1, which arithmetic wrapping at 64 bits would turn into 1
    // and accept. Blanks are not trimmed for bytes, so " 1" and "1 " fail too.
    EXPECT_EQ(failure_text(from_persist_value<bool>(bytes(refused))),
              R"(Expected Bool (the bytes "0" or "1"), received: Bytes ")" + refused + '"');
  }
}

TEST(RowCodec, TimesReadTextualFormFirstThenStoredText) {
  // Two forms are accepted: date and time split by a blank with a zone after them, or split by T
  // with no zone. The first ignores text after the zone, allows a point without digits and applies
  // the offset, so 12:11:12.5 at +02:00 is 10:11:12.5 UTC. The second allows blanks around it.
  const std::pair<RowValue, UtcTime> cases[] = {
      {text("2015-08-09T10:11:12"), make_utc(2015, 8, 9, 10, 11, 12)},
      {text("\t2015-08-09T10:11:12.5\n"), kTime},
      {text("2015-08-09 10:11:12.5 UTC"), kTime},
      {text("2015-08-09 10:11:12.5 UTC and more"), kTime},
      {text("2015-08-09 12:11:12.5 +02:00"), kTime},
      {bytes("2015-08-09 10:11:12.5 UTC"), kTime},
      {text("2015-08-09 10:11:12. UTC"), make_utc(2015, 8, 9, 10, 11, 12)},
      {bytes("2015-08-09 10:11:12. UTC"), make_utc(2015, 8, 9, 10, 11, 12)},
  };
  for (const auto& [value, expected] : cases) {
    const auto time = from_persist_value<UtcTime>(value);
    ASSERT_TRUE(time) << show_row_value(value) << ": " << time.error();
    EXPECT_EQ(time.value(), expected) << show_row_value(value);
  }
  // Bytes are read the first way only.
  EXPECT_EQ(from_persist_value<UtcTime>(bytes("2015-08-09T10:11:12")).error(),
            R"(Expected UTCTime, received Bytes "2015-08-09T10:11:12")");
  // The stored text has to match whole: a point with no digit after it is left over.
  EXPECT_EQ(from_persist_value<UtcTime>(text("2015-08-09T10:11:12.")).error(),
            R"(Expected UTCTime, received Text "2015-08-09T10:11:12.")");
}

TEST(RowCodec, FieldFailuresNameTheFirstFailingField) {
  const RowValue stored = text("2015-08-09T10:11:12");
  // Fields are checked in row order and the first failure is reported, so a row with nulls in both
  // creation and email names creation. Messages use field names such as isUsed and userId, not the
  // columns is_used and user_id. The prefix is int64 for a key field and int for a plain integer.
  // For times, a Text or Bytes value follows "received" without a colon, while other kinds have
  // one. A null time gets the type message, whereas a null text field gives "Unexpected null".
  const std::pair<std::string, std::string> cases[] = {
      {failure_of<User>({stored, Null{}, text("Ann")}), "field email: Unexpected null"},
      {failure_of<User>({Null{}, Null{}, text("Ann")}),
       "field creation: Expected UTCTime, received: Null"},
      {failure_of<User>({text("2015-08-09T10:11"), text("a"), text("b")}),
       R"(field creation: Expected UTCTime, received Text "2015-08-09T10:11")"},
      {failure_of<User>({integer(-5), text("a"), text("b")}),
       "field creation: Expected UTCTime, received: Int64 (-5)"},
      {failure_of<User>({1.5, text("a"), text("b")}),
       "field creation: Expected UTCTime, received: Double 1.5"},
      {failure_of<SignIn>({text("t"), stored, text("e"), text("yes")}),
       R"(field isUsed: Expected Bool, received: Text "yes")"},
      {failure_of<SignIn>({text("t"), stored, text("e"), -0.5}),
       "field isUsed: Expected Bool, received: Double (-0.5)"},
      {failure_of<SignIn>({text("t"), stored, text("e"), bytes("2")}),
       R"(field isUsed: Expected Bool (the bytes "0" or "1"), received: Bytes "2")"},
      {failure_of<SignIn>({text("t"), stored, text("e"), bytes("1 ")}),
       R"(field isUsed: Expected Bool (the bytes "0" or "1"), received: Bytes "1 ")"},
      {failure_of<Payment>({integer(1), stored, text("n"), text("12a")}),
       R"(field cost: int Expected Integer, received: Text "12a")"},
      {failure_of<Payment>({bytes("\xFF"), stored, text("n"), text("12a")}),
       R"(field userId: int64 Expected Integer, received: Bytes "\255")"},
      {failure_of<Payment>({integer(1), stored, text("n"), 1e19}),
       "field cost: int Expected Integer, received: Double 1.0e19"},
      {failure_of<Payment>({integer(1), stored, text("n"), std::nan("")}),
       "field cost: int Expected Integer, received: Double NaN"},
  };
  for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

TEST(RowCodec, CountFailureShowsTheWholeList) {
  // User needs three values and gets two. The count is checked before any field, so the message
  // shows the entire row and names no field.
  EXPECT_EQ(failure_of<User>({text("a"), integer(-1)}),
            R"(User: fromPersistValues failed on: [Text "a",Int64 (-1)])");
  EXPECT_EQ(failure_of<Payment>({}), "Payment: fromPersistValues failed on: []");
  // Too many values are refused as well, and none of the nulls is reported by itself.
  EXPECT_EQ(failure_of<SignIn>({Null{}, Null{}, Null{}, Null{}, Null{}}),
            "SignIn: fromPersistValues failed on: [Null,Null,Null,Null,Null]");
}

TEST(RowCodec, DecodeEntityRaisesOnFailure) {
  try {
    decode_entity<User>(Row{integer(1), text("2015-08-09T10:11:12"), Null{}, text("Ann")});
    FAIL() << "no MarshalError";
  } catch (const MarshalError& e) {
    EXPECT_EQ(e.failure_text(), "field email: Unexpected null");
    // what() adds the exception's name and quotes around the text that failure_text() gives bare.
    EXPECT_STREQ(e.what(), R"(MarshalError "field email: Unexpected null")");
  }
  // The record is decoded before the key, so a bad record wins over a bad key.
  EXPECT_THROW(decode_entity<User>(Row{text("x"), Null{}, Null{}, Null{}}), MarshalError);
  // An empty row fails on its record too, before a key column is looked for.
  EXPECT_THROW(decode_entity<User>(Row{}), MarshalError);
  try {
    // The record is valid here, so only the key can fail. The message puts the record's name in
    // front of the key decoder's own text.
    decode_entity<User>(Row{text("x"), kTime, text("a"), text("b")});
    FAIL() << "no ProgramError";
  } catch (const MarshalError&) {
    FAIL() << "MarshalError for a bad key";
  } catch (const ProgramError& e) {
    EXPECT_STREQ(
        e.what(),
        R"(User: the key column does not hold a key: int64 Expected Integer, received: Text "x")");
  }
}

TEST(RowCodec, KeyValues) {
  EXPECT_EQ(key_to_values(UserId{5}), Row{integer(5)});
  EXPECT_EQ(key_from_values<SignInId>(Row{integer(-5)}), Expected<SignInId>(SignInId{-5}));
  // -2.5 is cut toward zero to -2; rounding down would give -3.
  EXPECT_EQ(key_from_values<PaymentId>(Row{-2.5}), Expected<PaymentId>(PaymentId{-2}));
  EXPECT_EQ(key_from_values<PaymentId>(Row{Null{}}).error(),
            "int64 Expected Integer, received: Null");
  try {
    // A single value of the wrong kind is returned as an error, but a wrong number of values
    // throws. The cast discards the result, since only the exception matters here.
    static_cast<void>(key_from_values<UserId>(Row{integer(1), integer(2)}));
    FAIL() << "no ProgramError";
  } catch (const ProgramError& e) {
    EXPECT_STREQ(e.what(), "A key needs exactly one value, received: [Int64 1,Int64 2]");
  }
  EXPECT_THROW(key_from_values<UserId>(Row{}), ProgramError);
}

// A REAL converts to an integer or a key truncated toward zero only when the result lies in the
// 64-bit range; NaN, the infinities and every value outside the range are refused.
TEST(RowCodec, RealsBecomeIntegersOnlyInsideTheIntegerRange) {
  // 2^63 is exactly representable as a double but is one more than the largest 64-bit integer. The
  // upper bound is therefore exclusive, while -2^63 itself is still allowed.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  // An empty expectation means refusal. Near 2^63 doubles are far apart: the next one below it is
  // 1024 less, which gives 9223372036854774784, and the next one below -2^63 is already out of
  // range.
  const std::pair<double, std::optional<std::int64_t>> cases[] = {
      {-kTwoTo63, std::numeric_limits<std::int64_t>::min()},
      {std::nextafter(kTwoTo63, 0.0), 9223372036854774784},  // the largest double below 2^63
      {-0.0, 0},
      {0.999, 0},
      {kTwoTo63, std::nullopt},
      {std::nextafter(-kTwoTo63, -1e300), std::nullopt},
      {9.3e18, std::nullopt},
      {-9.3e18, std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {-std::numeric_limits<double>::infinity(), std::nullopt},
      {std::nan(""), std::nullopt},
  };
  for (const auto& [real, expected] : cases) {
    // Each number goes through both the plain integer decoder and the key decoder, which must
    // agree on the range and differ only in the int or int64 prefix of the refusal.
    const auto integer_value = from_persist_value<std::int64_t>(RowValue{real});
    const auto key = key_from_values<UserId>(Row{real});
    if (expected) {
      EXPECT_EQ(integer_value, Expected<std::int64_t>(*expected)) << real;
      EXPECT_EQ(key, Expected<UserId>(UserId{*expected})) << real;
    } else {
      const std::string shown = show_row_value(real);
      EXPECT_EQ(failure_text(integer_value), "int Expected Integer, received: " + shown);
      EXPECT_EQ(failure_text(key), "int64 Expected Integer, received: " + shown);
    }
  }
}

TEST(RowCodec, UniqueKeys) {
  const auto emails = persist_unique_keys(kUser);
  ASSERT_EQ(emails.size(), 1u);
  EXPECT_EQ(emails[0].email, "ann@example.org");
  EXPECT_EQ(persist_unique_to_field_names(emails[0]),
            (std::vector<FieldColumn>{{"email", "email"}}));
  EXPECT_EQ(persist_unique_to_values(emails[0]), Row{text("ann@example.org")});

  // Only the token forms a unique key; a sign-in's email is not part of one.
  const auto tokens = persist_unique_keys(kSignIn);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(persist_unique_to_field_names(tokens[0]),
            (std::vector<FieldColumn>{{"token", "token"}}));
  EXPECT_EQ(persist_unique_to_values(tokens[0]), Row{text("digest")});

  // A Payment has no unique keys, so asking a PaymentUnique for its values or field names is a
  // program error and throws.
  EXPECT_TRUE(persist_unique_keys(kPayment).empty());
  // The unary plus turns each lambda into a plain function pointer. Without it the two lambdas
  // would have different types and could not share one braced list.
  for (const auto& call : {+[] { persist_unique_to_values(PaymentUnique{}); },
                           +[] { persist_unique_to_field_names(PaymentUnique{}); }}) {
    try {
      call();
      FAIL() << "no ProgramError";
    } catch (const ProgramError& e) {
      EXPECT_STREQ(e.what(), "Degenerate case, should never happen");
    }
  }
}

TEST(RowCodec, EntityAsOneMapValue) {
  const PersistMap map = to_persist_map(kPayment);
  // The map uses field names, userId rather than the column user_id, and lists them in record
  // order.
  EXPECT_EQ(map, (PersistMap{{"userId", integer(7)},
                             {"creation", kTime},
                             {"name", text("Bread")},
                             {"cost", integer(-5)}}));
  EXPECT_EQ(from_persist_map<Payment>(map), Expected<Payment>(kPayment));
  EXPECT_EQ(from_persist_map<SignIn>(to_persist_map(kSignIn)), Expected<SignIn>(kSignIn));
  // Looked up by name, so the order does not matter; a missing name gives null.
  EXPECT_EQ(from_persist_map<User>(
                {{"name", text("Ann")}, {"email", text("ann@example.org")}, {"creation", kTime}}),
            Expected<User>(kUser));
  // Leaving out "name" gives the same error as a stored null would.
  EXPECT_EQ(from_persist_map<User>({{"creation", kTime}, {"email", text("a")}}).error(),
            "field name: Unexpected null");
}

TEST(RowValueForm, DoublesInShortestRoundTripForm) {
  // Magnitudes from 0.1 up to but not including 10^7 print in plain notation, others with an
  // exponent: 0.1 stays "0.1" but 0.099 is "9.9e-2", and 9999999.0 stays plain but 1e7 is "1.0e7".
  // At least one digit follows the point. Negative values, including -0.0, are put in parentheses.
  const std::pair<double, std::string> cases[] = {
      {0.0, "0.0"},
      {-0.0, "(-0.0)"},
      {1.5, "1.5"},
      {100.0, "100.0"},
      {0.1, "0.1"},
      {0.3, "0.3"},
      {1.0 / 3, "0.3333333333333333"},
      {9999999.0, "9999999.0"},
      {1234567.5, "1234567.5"},
      {0.01, "1.0e-2"},
      {0.099, "9.9e-2"},
      {1e7, "1.0e7"},
      {12345678.0, "1.2345678e7"},
      {1e22, "1.0e22"},
      {5e-324, "5.0e-324"},
      {-1.5, "(-1.5)"},
      {-0.01, "(-1.0e-2)"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "(-Infinity)"},
  };
  for (const auto& [value, form] : cases) {
    EXPECT_EQ(show_double_arg(value), form);
    EXPECT_EQ(show_row_value(value), "Double " + form);
  }
  // show_double gives the bare number; the parentheses belong to show_double_arg.
  EXPECT_EQ(show_double(-1.5), "-1.5");
}

TEST(RowValueForm, LabelsAndArgumentContext) {
  // Text is escaped by character and Bytes by byte, both in decimal: the pair C3 A9 is one
  // character, \233, in Text but \195\169 in Bytes. The explicit length 4 keeps the leading zero
  // byte, which would otherwise end the string at once.
  const std::pair<RowValue, std::string> cases[] = {
      {text("a\"b\xC3\xA9"), R"(Text "a\"b\233")"},
      {integer(5), "Int64 5"},
      {integer(-5), "Int64 (-5)"},
      {true, "Bool True"},
      {kTime, "Time 2015-08-09 10:11:12.5 UTC"},
      {bytes(std::string("\x00\xC3\xA9\xFF", 4)), R"(Bytes "\NUL\195\169\255")"},
      {Null{}, "Null"},
  };
  for (const auto& [value, form] : cases) EXPECT_EQ(show_row_value(value), form);
  EXPECT_EQ(show_row(Row{}), "[]");
}

TEST(Fields, ColumnsAndAccessors) {
  struct Case {
    ColumnDef column;
    ColumnDef expected;
  };
  // The three expected parts are name, SQL type and reference target. Only PaymentUserId has a
  // target, and it is "User" with a capital, not the table name "user".
  const Case cases[] = {
      {fields::UserId.column(), {"id", "INTEGER", {}}},
      {fields::UserCreation.column(), {"creation", "TIMESTAMP", {}}},
      {fields::UserEmail.column(), {"email", "VARCHAR", {}}},
      {fields::UserName.column(), {"name", "VARCHAR", {}}},
      {fields::PaymentId.column(), {"id", "INTEGER", {}}},
      {fields::PaymentUserId.column(), {"user_id", "INTEGER", "User"}},
      {fields::PaymentCreation.column(), {"creation", "TIMESTAMP", {}}},
      {fields::PaymentName.column(), {"name", "VARCHAR", {}}},
      {fields::PaymentCost.column(), {"cost", "INTEGER", {}}},
      {fields::SignInId.column(), {"id", "INTEGER", {}}},
      {fields::SignInToken.column(), {"token", "VARCHAR", {}}},
      {fields::SignInCreation.column(), {"creation", "TIMESTAMP", {}}},
      {fields::SignInEmail.column(), {"email", "VARCHAR", {}}},
      {fields::SignInIsUsed.column(), {"is_used", "BOOLEAN", {}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.column.name, c.expected.name);
    EXPECT_EQ(c.column.sql_type, c.expected.sql_type) << c.expected.name;
    EXPECT_EQ(c.column.references, c.expected.references) << c.expected.name;
  }

  const Entity<Payment> entity{PaymentId{3}, kPayment};
  EXPECT_EQ(fields::PaymentId.get(entity), PaymentId{3});
  EXPECT_EQ(fields::PaymentUserId.get(entity), UserId{7});
  EXPECT_EQ(fields::PaymentCost.get(entity), -5);
  // entity is const, so set() returns a changed copy. The checks after it make sure that the parts
  // not set come along unchanged.
  const Entity<Payment> rekeyed = fields::PaymentId.set(entity, PaymentId{4});
  EXPECT_EQ(rekeyed.key, PaymentId{4});
  EXPECT_EQ(rekeyed.record, kPayment);
  const Entity<Payment> renamed = fields::PaymentName.set(entity, "Milk");
  EXPECT_EQ(renamed.record.payment_name, "Milk");
  EXPECT_EQ(renamed.record.payment_cost, -5);
  // kSignIn starts out as used, so false can come only from the setter.
  EXPECT_EQ(
      fields::SignInIsUsed.set(Entity<SignIn>{SignInId{1}, kSignIn}, false).record.sign_in_is_used,
      false);
}

}  // namespace
}  // namespace model

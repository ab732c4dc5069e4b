/*
 * Checks the text that show() produces for records, keys and lists of them, comparing it character
 * by character. Records print as a type name with named fields in braces, keys print as two nested
 * wrappers around the number, and lists put brackets around the items.
 */
#include "model/show.hpp"

#include <gtest/gtest.h>

namespace model {
namespace {

TEST(Show, UserListIsTheUsersReplyBody) {
  // The fraction is in picoseconds, so 123456'000000 prints as .123456.
  const User ann{make_utc(2015, 8, 9, 10, 11, 12, 123456'000000), "ann", "Ann"};
  // A whole second prints without a point, and the two UTF-8 bytes of the last letter print as one
  // code, \235.
  const User zoe{make_utc(2015, 8, 1, 8, 0, 0), "zoe", "Zo\xC3\xAB"};
  EXPECT_EQ(
      show(std::vector<User>{ann, zoe}),
      R"([User {userCreation = 2015-08-09 10:11:12.123456 UTC, userEmail = "ann", userName = "Ann"},)"
      R"(User {userCreation = 2015-08-01 08:00:00 UTC, userEmail = "zoe", userName = "Zo\235"}])");
  EXPECT_EQ(show(std::vector<User>{}), "[]");
  EXPECT_EQ(
      show(std::vector<User>{zoe}),
      R"([User {userCreation = 2015-08-01 08:00:00 UTC, userEmail = "zoe", userName = "Zo\235"}])");
}

TEST(Show, PaymentAndSignIn) {
  const Payment payment{UserId{7}, make_utc(2015, 8, 1, 8, 0, 0, 500'000'000'000),
                        "Caf\xC3\xA9 \"X\"", -5};
  // A negative cost in a named field has no parentheses, unlike in show_row_value.
  EXPECT_EQ(
      show(payment),
      R"(Payment {paymentUserId = UserKey {unUserKey = SqlBackendKey {unSqlBackendKey = 7}}, )"
      R"(paymentCreation = 2015-08-01 08:00:00.5 UTC, paymentName = "Caf\233 \"X\"", paymentCost = -5})");

  const SignIn sign_in{"tok\\en", make_utc(2015, 8, 9, 0, 7, 9), "ann", true};
  EXPECT_EQ(show(sign_in),
            R"(SignIn {signInToken = "tok\\en", signInCreation = 2015-08-09 00:07:09 UTC, )"
            R"(signInEmail = "ann", signInIsUsed = True})");
  EXPECT_TRUE(show(SignIn{"t", make_utc(2015, 8, 9, 0, 0, 0), "a", false})
                  .ends_with(", signInIsUsed = False}"));
}

TEST(Show, KeysAndListsOfKeys) {
  EXPECT_EQ(show(UserId{5}), "UserKey {unUserKey = SqlBackendKey {unSqlBackendKey = 5}}");
  EXPECT_EQ(show(PaymentId{-5}),
            "PaymentKey {unPaymentKey = SqlBackendKey {unSqlBackendKey = -5}}");
  // This value has no positive counterpart in 64 bits, so printing it by negating first would
  // overflow.
  EXPECT_EQ(show(SignInId{INT64_MIN}),
            "SignInKey {unSignInKey = SqlBackendKey {unSqlBackendKey = -9223372036854775808}}");
  // List items are separated by a comma with no blank, while fields have one.
  EXPECT_EQ(show(std::vector<UserId>{UserId{1}, UserId{2}}),
            "[UserKey {unUserKey = SqlBackendKey {unSqlBackendKey = 1}},"
            "UserKey {unUserKey = SqlBackendKey {unSqlBackendKey = 2}}]");
  EXPECT_EQ(show(std::vector<SignInId>{}), "[]");
}

}  // namespace
}  // namespace model

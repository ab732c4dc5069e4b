/*
 * Runs the sign-in token functions against a freshly migrated database file. The caller of
 * create_sign_in_token() gets the token itself, while the table keeps its SHA-256 digest, so
 * lookups by token and raw looks at the row are checked against each other. Each run() is a
 * database action of its own, and what one writes is read back by a later one. The last test pins
 * the exact SQL text.
 */
#include "model/sign_in.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "model/storage_fixture.hpp"
#include "model/token_digest.hpp"

namespace model {
namespace {

using SignInTest = StorageTest;

TEST(TokenDigest, IsLowerCaseHexSha256OfTheTextAsGiven) {
  EXPECT_EQ(token_digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(token_digest("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // No case folding takes place before hashing, so a token has to be presented in the case it was
  // given out in.
  EXPECT_NE(token_digest("ABC"), token_digest("abc"));
}

TEST_F(SignInTest, StoresOnlyTheDigestAndFindsTheRowByTheToken) {
  // The two clock readings bracket the creation time, so no fixed clock is needed. The comparisons
  // below include equality, because all three readings may fall on the same microsecond.
  const UtcTime before = now_utc();
  const std::string token =
      run([](Connection& c) { return create_sign_in_token(c, "ann@example.org"); });
  const UtcTime after = now_utc();
  ASSERT_EQ(token.size(), 36u);

  const auto stored = rows(R"(SELECT "id", "token", "email", "is_used" FROM "sign_in")");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0][1], RowValue(token_digest(token)));
  EXPECT_EQ(stored[0][2], RowValue(std::string("ann@example.org")));
  EXPECT_EQ(stored[0][3], RowValue(std::int64_t{0}));

  const auto found = run([&](Connection& c) { return get_sign_in_token(c, token); });
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(RowValue(found->key.value), stored[0][0]);
  EXPECT_EQ(found->record.sign_in_token, token_digest(token));
  EXPECT_EQ(found->record.sign_in_email, "ann@example.org");
  EXPECT_FALSE(found->record.sign_in_is_used);
  EXPECT_LE(before, found->record.sign_in_creation);
  EXPECT_LE(found->record.sign_in_creation, after);

  std::string upper = token;
  // std::toupper is undefined for negative values, hence the unsigned char parameter.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  // The stored digest is among the texts that must find nothing: what is read from the table
  // cannot be presented as a token.
  for (const std::string& other : {token_digest(token), upper, std::string(), std::string("x")}) {
    EXPECT_FALSE(run([&](Connection& c) { return get_sign_in_token(c, other); }).has_value())
        << other;
  }
}

TEST_F(SignInTest, TwoTokensForOneAddressStandAlone) {
  const auto [first, second] = run([](Connection& c) {
    return std::pair{create_sign_in_token(c, "ann@example.org"),
                     create_sign_in_token(c, "ann@example.org")};
  });
  EXPECT_NE(first, second);
  const auto a = run([&](Connection& c) { return get_sign_in_token(c, first); });
  const auto b = run([&](Connection& c) { return get_sign_in_token(c, second); });
  // Stops the test here if either lookup came back empty, since both are dereferenced next.
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->key, b->key);
}

TEST_F(SignInTest, MarkingUsedIsFinalAndHarmlessToRepeat) {
  const std::string token = run([](Connection& c) { return create_sign_in_token(c, "a"); });
  // Creation returns only the token text, so the row's key has to come from a lookup.
  const SignInId key = run([&](Connection& c) { return get_sign_in_token(c, token)->key; });
  for (int round = 0; round < 2; ++round) {
    run([&](Connection& c) { sign_in_token_to_used(c, key); });
  }
  // No row has this id. The update then changes nothing and throws nothing, and the one existing
  // row is checked next.
  run([](Connection& c) { sign_in_token_to_used(c, SignInId{999}); });
  EXPECT_EQ(rows(R"(SELECT "is_used" FROM "sign_in")"), std::vector<Row>{{std::int64_t{1}}});
  const auto found = run([&](Connection& c) { return get_sign_in_token(c, token); });
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(found->record.sign_in_is_used);
}

TEST_F(SignInTest, SendsTheStatementForms) {
  // sent() takes the list while the action is still running, so it starts with BEGIN and has no
  // closing statement. The table is empty here, as only the statement text counts.
  EXPECT_EQ(
      sent([](Connection& c) { create_sign_in_token(c, "a"); }),
      (std::vector<std::string>{
          "BEGIN", R"(INSERT INTO "sign_in"("token","creation","email","is_used") VALUES(?,?,?,?))",
          R"(SELECT "id" FROM "sign_in" WHERE _ROWID_=last_insert_rowid())"}));
  EXPECT_EQ(
      sent([](Connection& c) { get_sign_in_token(c, "t"); }),
      (std::vector<std::string>{
          "BEGIN",
          R"(SELECT "id", "token", "creation", "email", "is_used" FROM "sign_in" WHERE ("token"=?) LIMIT 1)"}));
  EXPECT_EQ(
      sent([](Connection& c) { sign_in_token_to_used(c, SignInId{1}); }),
      (std::vector<std::string>{"BEGIN", R"(UPDATE "sign_in" SET "is_used"=? WHERE "id"=?)"}));
}

}  // namespace
}  // namespace model

/*
 * Runs the user functions against a freshly migrated database file: creating, finding by address,
 * listing and deleting. Each run() is its own action, so later ones see what earlier ones stored.
 * Raw SQL through exec() and rows() prepares rows the functions could not make and looks at the
 * table without going through them.
 */
#include "model/user.hpp"

#include <gtest/gtest.h>

#include "model/storage_fixture.hpp"

namespace model {
namespace {

using UserTest = StorageTest;

TEST_F(UserTest, CreatedUserIsFoundByItsAddress) {
  // Brackets the creation time between two clock readings, with equality allowed since they can
  // coincide.
  const UtcTime before = now_utc();
  const UserId key = run([](Connection& c) { return create_user(c, "ann@example.org", "Ann"); });
  const UtcTime after = now_utc();

  const auto found = run([](Connection& c) { return get_user(c, "ann@example.org"); });
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->key, key);
  EXPECT_EQ(found->record.user_email, "ann@example.org");
  EXPECT_EQ(found->record.user_name, "Ann");
  EXPECT_LE(before, found->record.user_creation);
  EXPECT_LE(found->record.user_creation, after);
  // Formatting the time that was read back must give the stored text again, so no digit is lost on
  // the way in or out.
  EXPECT_EQ(rows(R"(SELECT "id", "creation" FROM "user")"),
            (std::vector<Row>{{key.value, format_stored(found->record.user_creation)}}));

  EXPECT_FALSE(run([](Connection& c) { return get_user(c, "bob@example.org"); }).has_value());
}

TEST_F(UserTest, SendsTheStatementForms) {
  // The second SELECT fetches the key that create_user returns, from the row just inserted on the
  // same connection.
  EXPECT_EQ(sent([](Connection& c) { create_user(c, "a", "A"); }),
            (std::vector<std::string>{
                "BEGIN", R"(INSERT INTO "user"("creation","email","name") VALUES(?,?,?))",
                R"(SELECT "id" FROM "user" WHERE _ROWID_=last_insert_rowid())"}));
  EXPECT_EQ(
      sent([](Connection& c) { get_user(c, "a"); }),
      (std::vector<std::string>{
          "BEGIN",
          R"(SELECT "id", "creation", "email", "name" FROM "user" WHERE ("email"=?) LIMIT 1)"}));
  // No such user exists, yet the statement is sent all the same: nothing looks the row up first.
  EXPECT_EQ(sent([](Connection& c) { delete_user(c, "a"); }),
            (std::vector<std::string>{"BEGIN", R"(DELETE FROM "user" WHERE ("email"=?))"}));
  EXPECT_EQ(
      sent([](Connection& c) { get_users(c); }),
      (std::vector<std::string>{
          "BEGIN",
          R"(SELECT "id", "creation", "email", "name" FROM "user" ORDER BY "creation" DESC)"}));
}

TEST_F(UserTest, DuplicateAddressIsRefusedAndNothingIsStored) {
  // This action ends before the next one starts, so the failure of the second cannot undo the
  // first user.
  run([](Connection& c) { create_user(c, "ann@example.org", "Ann"); });
  try {
    run([](Connection& c) { create_user(c, "ann@example.org", "Other"); });
    // Reached only if the insert went through. FAIL() records the failure and returns, so the
    // check of the table below is then skipped.
    FAIL() << "no failure";
  } catch (const DatabaseError& e) {
    EXPECT_STREQ(e.what(), "SQLite3 returned ErrorConstraint while attempting to perform step.");
  }
  EXPECT_EQ(rows(R"(SELECT "name" FROM "user")"), std::vector<Row>{{"Ann"}});
}

TEST_F(UserTest, AddressesDifferingInCaseAreDifferentUsers) {
  // Both inserts succeed within one action, which shows that the uniqueness of addresses goes by
  // exact case.
  const auto [lower, upper] = run([](Connection& c) {
    return std::pair{create_user(c, "ann@example.org", "lower"),
                     create_user(c, "Ann@Example.org", "upper")};
  });
  EXPECT_NE(lower, upper);
  EXPECT_EQ(run([](Connection& c) { return get_user(c, "ann@example.org"); })->key, lower);
  EXPECT_EQ(run([](Connection& c) { return get_user(c, "Ann@Example.org"); })->key, upper);
  // A third spelling matches neither row, so the lookup does not fold case either.
  EXPECT_FALSE(run([](Connection& c) { return get_user(c, "ANN@example.org"); }).has_value());
}

TEST_F(UserTest, ListsNewestFirst) {
  EXPECT_TRUE(run([](Connection& c) { return get_users(c); }).empty());
  // Stored texts whose byte order differs from their insertion order.
  exec(R"(INSERT INTO "user"("creation","email","name") VALUES
          ('2015-08-09T10:11:12.000001','b','second'),
          ('2015-08-09T10:11:12.5','c','third'),
          ('2015-08-09T10:11:12','a','first'))");
  std::vector<std::string> names;
  for (const User& user : run([](Connection& c) { return get_users(c); })) {
    names.push_back(user.user_name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"third", "second", "first"}));
}

TEST_F(UserTest, DeleteRemovesOnlyTheUserRow) {
  run([](Connection& c) {
    create_user(c, "ann@example.org", "Ann");
    create_user(c, "bob@example.org", "Bob");
  });
  // A sign-in row with the same address as a user, to show that deleting the user does not reach
  // into the other table.
  exec(R"(INSERT INTO "sign_in"("token","creation","email","is_used")
          VALUES('t','2015-08-09T10:11:12','ann@example.org',0))");
  // Deleting an unknown address throws nothing and leaves both users in place.
  run([](Connection& c) { delete_user(c, "nobody@example.org"); });
  EXPECT_EQ(rows(R"(SELECT count(*) FROM "user")"), std::vector<Row>{{std::int64_t{2}}});

  run([](Connection& c) { delete_user(c, "ann@example.org"); });
  EXPECT_EQ(rows(R"(SELECT "email" FROM "user")"), std::vector<Row>{{"bob@example.org"}});
  EXPECT_EQ(rows(R"(SELECT "email" FROM "sign_in")"), std::vector<Row>{{"ann@example.org"}});
}

}  // namespace
}  // namespace model

/*
 * Runs the schema migration on a real SQLite file and compares both the text written to std::cerr
 * and what sqlite_master holds afterwards. A test first puts the file at path_ into a starting
 * state, then calls migrate() or expect_failure(), and finally reads the file back through rows().
 * All expected SQL is compared character by character, so the table constants double as expected
 * log lines and as expected stored schema.
 */
#include "model/migration.hpp"

#include <gtest/gtest.h>

#include <string>

#include "model/storage_fixture.hpp"

namespace model {
namespace {

const std::string kUser =
    R"(CREATE TABLE "user"("id" INTEGER PRIMARY KEY,"creation" TIMESTAMP NOT NULL,"email" VARCHAR NOT NULL,"name" VARCHAR NOT NULL,CONSTRAINT "email_key" UNIQUE ("email")))";
const std::string kPayment =
    R"(CREATE TABLE "payment"("id" INTEGER PRIMARY KEY,"user_id" INTEGER NOT NULL REFERENCES "user","creation" TIMESTAMP NOT NULL,"name" VARCHAR NOT NULL,"cost" INTEGER NOT NULL))";
const std::string kSignIn =
    R"(CREATE TABLE "sign_in"("id" INTEGER PRIMARY KEY,"token" VARCHAR NOT NULL,"creation" TIMESTAMP NOT NULL,"email" VARCHAR NOT NULL,"is_used" BOOLEAN NOT NULL,CONSTRAINT "uniq_token" UNIQUE ("token")))";

// Compared whole with the failure's text, including the newlines at both ends. Only the DROP TABLE
// step is listed, not the copying steps of a rebuild.
const std::string kRefusal =
    "\n\nDatabase migration: manual intervention required.\n"
    "The following actions are considered unsafe:\n\n"
    "    DROP TABLE \"user\";\n";

class MigrationTest : public StorageTest {
 protected:
  void SetUp() override {}  // starts without a database file

  // Runs the migration; returns what it wrote to std::cerr.
  std::string migrate() {
    // The capture has to begin before the run, or log lines would be missed. When run_migrations
    // throws, the captured text is lost with the exception, so expect_failure can check only the
    // exception's own text.
    CerrCapture captured;
    run_migrations(path_);
    return captured.str();
  }

  // There is no filter on type, so the snapshot also covers indexes, such as the automatic one
  // behind a UNIQUE constraint.
  std::vector<Row> schema() { return rows("SELECT name, sql FROM sqlite_master ORDER BY rowid"); }

  // Expects the migration to fail with exactly `text` and to leave the schema and the user rows
  // as they were.
  void expect_failure(const std::string& text) {
    // Both snapshots must precede the attempt, and the second needs a "user" table to exist
    // already.
    const auto schema_before = schema();
    const auto users_before = rows("SELECT * FROM \"user\"");
    try {
      migrate();
      // ADD_FAILURE does not return, so the comparisons after the catch still run.
      ADD_FAILURE() << "migration succeeded";
    } catch (const Failure& e) {
      EXPECT_EQ(e.what(), text);
    }
    EXPECT_EQ(schema(), schema_before);
    EXPECT_EQ(rows("SELECT * FROM \"user\""), users_before);
  }
};

Row named(const std::string& name, const std::string& sql) { return {name, sql}; }

TEST_F(MigrationTest, EmptyFileGetsTheThreeTablesAndThenStaysUntouched) {
  // SQLite takes a file of zero bytes for an empty database.
  testing_support::write_file(path_, "");
  EXPECT_EQ(migrate(),
            "Migrating: " + kUser + "\nMigrating: " + kPayment + "\nMigrating: " + kSignIn + "\n");
  const std::vector<Row> expected = {named("user", kUser), named("payment", kPayment),
                                     named("sign_in", kSignIn)};
  // The type filter leaves out the automatic indexes that SQLite adds for email_key and
  // uniq_token.
  EXPECT_EQ(rows("SELECT name, sql FROM sqlite_master WHERE type='table' ORDER BY rowid"),
            expected);

  EXPECT_EQ(migrate(), "");
  run_db(path_, [](Connection& c) { EXPECT_TRUE(migrate_all(c).empty()); });
}

TEST_F(MigrationTest, TextDifferingOnlyInBlanksAndCaseIsRebuiltKeepingRowsAndIds) {
  exec(R"(create table "user" ( "id" integer primary key, "creation" timestamp not null,
          "email" varchar not null, "name" varchar not null, constraint "email_key" unique ("email") ))");
  // The ids 5 and 9 leave gaps on purpose: a copy that let SQLite number the rows again would give
  // 1 and 2.
  exec(
      R"(INSERT INTO "user" VALUES(5,'2015-08-09T10:11:12','a@x','A'),(9,'2015-08-09T10:11:13','b@x','B'))");
  exec("CREATE TABLE other(v)");
  exec("INSERT INTO other VALUES('kept')");
  const auto other_before = rows("SELECT name, sql FROM sqlite_master WHERE name='other'");

  // The order matters: rows go to the backup before the drop, and the name "user" must be free
  // before the new table is created. The INSERT that copies back names no target columns, so its
  // SELECT has to follow the column order of kUser.
  EXPECT_EQ(
      migrate(),
      "Migrating: " +
          std::string(
              R"(CREATE TEMP TABLE "user_backup"("id" INTEGER PRIMARY KEY,"creation" TIMESTAMP NOT NULL,"email" VARCHAR NOT NULL,"name" VARCHAR NOT NULL,CONSTRAINT "email_key" UNIQUE ("email")))") +
          "\nMigrating: " +
          R"(INSERT INTO "user_backup"("id","creation","email","name") SELECT "id","creation","email","name" FROM "user")" +
          "\nMigrating: " + R"(DROP TABLE "user")" + "\nMigrating: " + kUser + "\nMigrating: " +
          R"(INSERT INTO "user" SELECT "id","creation","email","name" FROM "user_backup")" +
          "\nMigrating: " + R"(DROP TABLE "user_backup")" + "\nMigrating: " + kPayment +
          "\nMigrating: " + kSignIn + "\n");
  EXPECT_EQ(rows("SELECT sql FROM sqlite_master WHERE name='user'"), std::vector<Row>{{kUser}});
  const std::vector<Row> users = {{std::int64_t{5}, "2015-08-09T10:11:12", "a@x", "A"},
                                  {std::int64_t{9}, "2015-08-09T10:11:13", "b@x", "B"}};
  EXPECT_EQ(rows(R"(SELECT * FROM "user" ORDER BY "id")"), users);
  EXPECT_EQ(rows("SELECT name, sql FROM sqlite_master WHERE name='other'"), other_before);
  EXPECT_EQ(rows("SELECT v FROM other"), std::vector<Row>{{"kept"}});
}

TEST_F(MigrationTest, RefusesToLoseOrReorderStoredColumns) {
  struct Case {
    const char* what;
    const char* stored;
  };
  const Case cases[] = {
      {"extra column",
       R"(CREATE TABLE "user"("id" INTEGER PRIMARY KEY,"creation" TIMESTAMP NOT NULL,"email" VARCHAR NOT NULL,"name" VARCHAR NOT NULL,"age" INTEGER))"},
      {"reordered columns",
       R"(CREATE TABLE "user"("id" INTEGER PRIMARY KEY,"email" VARCHAR NOT NULL,"creation" TIMESTAMP NOT NULL,"name" VARCHAR NOT NULL))"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A new directory per case gives a new database file, so the second CREATE TABLE does not meet
    // the first case's table.
    testing_support::TempDir dir;
    path_ = dir.file("database");
    exec(k.stored);
    // Naming the columns lets one INSERT fit both layouts; "age" is left null.
    exec(R"(INSERT INTO "user"("id","creation","email","name") VALUES(3,'t','a@x','A'))");
    expect_failure(kRefusal);
  }
}

TEST_F(MigrationTest, AddingAColumnToATableWithRowsFailsAsAWhole) {
  exec(
      R"(CREATE TABLE "user"("id" INTEGER PRIMARY KEY,"creation" TIMESTAMP NOT NULL,"email" VARCHAR NOT NULL))");
  // This row has no value for "name", which kUser declares NOT NULL, so copying it breaks that
  // constraint.
  exec(R"(INSERT INTO "user" VALUES(1,'2015-08-09T10:11:12','a@x'))");
  exec("CREATE TABLE other(v)");
  expect_failure("SQLite3 returned ErrorConstraint while attempting to perform step.");

  // Without rows the same rebuild goes through.
  exec(R"(DELETE FROM "user")");
  migrate();
  EXPECT_EQ(rows("SELECT sql FROM sqlite_master WHERE name='user'"), std::vector<Row>{{kUser}});
}

}  // namespace
}  // namespace model

/*
 * Compares the SQL that table_definition builds from the entity definitions with the full expected
 * text, so a change in column order, quoting or constraints shows up. The table name is passed
 * apart from the definition, which lets one definition also describe a copy under another name.
 */
#include "model/entities.hpp"

#include <gtest/gtest.h>

namespace model {
namespace {

TEST(Entities, TableDefinitionTexts) {
  EXPECT_EQ(
      table_definition(user_def(), "user", false),
      R"(CREATE TABLE "user"("id" INTEGER PRIMARY KEY,"creation" TIMESTAMP NOT NULL,"email" VARCHAR NOT NULL,"name" VARCHAR NOT NULL,CONSTRAINT "email_key" UNIQUE ("email")))");
  EXPECT_EQ(
      table_definition(payment_def(), "payment", false),
      R"(CREATE TABLE "payment"("id" INTEGER PRIMARY KEY,"user_id" INTEGER NOT NULL REFERENCES "user","creation" TIMESTAMP NOT NULL,"name" VARCHAR NOT NULL,"cost" INTEGER NOT NULL))");
  EXPECT_EQ(
      table_definition(sign_in_def(), "sign_in", false),
      R"(CREATE TABLE "sign_in"("id" INTEGER PRIMARY KEY,"token" VARCHAR NOT NULL,"creation" TIMESTAMP NOT NULL,"email" VARCHAR NOT NULL,"is_used" BOOLEAN NOT NULL,CONSTRAINT "uniq_token" UNIQUE ("token")))");
  // The true flag adds TEMP; columns and constraint stay the same, including the name email_key.
  EXPECT_EQ(
      table_definition(user_def(), "user_backup", true),
      R"(CREATE TEMP TABLE "user_backup"("id" INTEGER PRIMARY KEY,"creation" TIMESTAMP NOT NULL,"email" VARCHAR NOT NULL,"name" VARCHAR NOT NULL,CONSTRAINT "email_key" UNIQUE ("email")))");
}

TEST(Entities, DefinitionListAndQuoting) {
  // Stops the test on a wrong size, since the indexing below would run past a shorter list.
  ASSERT_EQ(definition_list().size(), 3u);
  EXPECT_EQ(definition_list()[0]->table, "user");
  EXPECT_EQ(definition_list()[1]->table, "payment");
  EXPECT_EQ(definition_list()[2]->table, "sign_in");
  // A quote inside an identifier is doubled, as SQL requires.
  EXPECT_EQ(quote_identifier("a\"b"), "\"a\"\"b\"");
}

}  // namespace
}  // namespace model

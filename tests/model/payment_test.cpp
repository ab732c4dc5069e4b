/*
 * Checks how payments are stored, joined to their payers and listed. The tests create users and
 * payments inside run(), read them back with get_payments, and use exec() and rows() to change or
 * inspect stored rows directly. The statement test uses sent() to compare the SQL text itself.
 * Several expectations depend on user keys being handed out from 1 in order of creation.
 */
#include "model/payment.hpp"

#include <gtest/gtest.h>

#include "model/row_codec.hpp"
#include "model/storage_fixture.hpp"
#include "model/user.hpp"

namespace model {
namespace {

using PaymentTest = StorageTest;

// name/cost/userName of each listed payment, in list order.
std::vector<std::tuple<std::string, std::int64_t, std::string>> summary(
    const std::vector<json::Payment>& payments) {
  // The creation time is left out because it comes from the clock and has no fixed expected value.
  std::vector<std::tuple<std::string, std::int64_t, std::string>> out;
  for (const json::Payment& p : payments) out.emplace_back(p.name, p.cost, p.user_name);
  return out;
}

TEST_F(PaymentTest, ListsEveryPaymentWithItsPayersName) {
  // The tables already exist here, unlike in MigrationTest, so listing before any insert gives an
  // empty list.
  EXPECT_TRUE(run([](Connection& c) { return get_payments(c); }).empty());
  // Together with the reading taken after the inserts, this brackets every stored creation time,
  // both ends included.
  const UtcTime before = now_utc();
  run([](Connection& c) {
    const UserId ann = create_user(c, "ann@example.org", "Ann");
    const UserId bob = create_user(c, "bob@example.org", "Bob");
    create_payment(c, ann, "Bread", 1250);
    // An empty name, a zero cost and a negative cost are all stored as given. The two equal
    // refunds stay separate entries, so the list has four items.
    create_payment(c, bob, "", 0);
    create_payment(c, ann, "Refund", -300);
    create_payment(c, ann, "Refund", -300);
  });
  const UtcTime after = now_utc();

  const auto payments = run([](Connection& c) { return get_payments(c); });
  using S = std::tuple<std::string, std::int64_t, std::string>;
  EXPECT_EQ(summary(payments),
            (std::vector<S>{S{"Bread", 1250, "Ann"}, S{"", 0, "Bob"}, S{"Refund", -300, "Ann"},
                            S{"Refund", -300, "Ann"}}));
  for (const json::Payment& p : payments) {
    EXPECT_LE(before, p.creation);
    EXPECT_LE(p.creation, after);
  }
  // Ann was created first, so her key is 1.
  EXPECT_EQ(rows(R"(SELECT "user_id", "cost" FROM "payment" WHERE "name"='Bread')"),
            (std::vector<Row>{{std::int64_t{1}, std::int64_t{1250}}}));
}

TEST_F(PaymentTest, SendsTheStatementForms) {
  EXPECT_EQ(
      sent([](Connection& c) { create_payment(c, UserId{1}, "n", 1); }),
      (std::vector<std::string>{
          "BEGIN", R"(INSERT INTO "payment"("user_id","creation","name","cost") VALUES(?,?,?,?))",
          R"(SELECT "id" FROM "payment" WHERE _ROWID_=last_insert_rowid())"}));
  // The row carries five payment columns followed by four user columns. There is no ORDER BY, so
  // the list order expected in the other tests is the order in which SQLite yields the joined
  // rows.
  EXPECT_EQ(
      sent([](Connection& c) { get_payments(c); }),
      (std::vector<std::string>{
          "BEGIN",
          "SELECT \"payment\".\"id\", \"payment\".\"user_id\", \"payment\".\"creation\", "
          "\"payment\".\"name\", \"payment\".\"cost\", \"user\".\"id\", \"user\".\"creation\", "
          "\"user\".\"email\", \"user\".\"name\"\n"
          "FROM \"payment\" INNER JOIN \"user\" ON \"payment\".\"user_id\" = \"user\".\"id\"\n"}));
}

TEST_F(PaymentTest, DeletedPayersPaymentsStayStoredAndReturnWithTheirKey) {
  run([](Connection& c) {
    const UserId ann = create_user(c, "ann@example.org", "Ann");
    const UserId bob = create_user(c, "bob@example.org", "Bob");
    create_payment(c, ann, "Milk", 3);
    create_payment(c, bob, "Tea", 4);
  });
  run([](Connection& c) { delete_user(c, "bob@example.org"); });
  // Deleting Bob neither fails nor removes his payment, despite the REFERENCES clause on user_id.
  EXPECT_EQ(rows(R"(SELECT count(*) FROM "payment")"), std::vector<Row>{{std::int64_t{2}}});
  using S = std::tuple<std::string, std::int64_t, std::string>;
  // Tea still has user_id 2, which now matches no user, so the inner join drops it.
  EXPECT_EQ(summary(run([](Connection& c) { return get_payments(c); })),
            (std::vector<S>{S{"Milk", 3, "Ann"}}));

  // The next user receives the deleted (highest) key, and with it the payments left behind.
  const UserId carl = run([](Connection& c) { return create_user(c, "carl@example.org", "Carl"); });
  // SQLite picks one more than the highest key present: only 1 is left after the deletion, so Carl
  // gets 2.
  EXPECT_EQ(carl, UserId{2});
  EXPECT_EQ(summary(run([](Connection& c) { return get_payments(c); })),
            (std::vector<S>{S{"Milk", 3, "Ann"}, S{"Tea", 4, "Carl"}}));
}

TEST_F(PaymentTest, UndecodableRowFailsTheWholeList) {
  run([](Connection& c) {
    const UserId ann = create_user(c, "ann@example.org", "Ann");
    create_payment(c, ann, "Good", 1);
    create_payment(c, ann, "Bad", 2);
  });
  // The column has integer affinity, but '12a' is not a number, so SQLite keeps it as text and the
  // decoder meets a Text value.
  exec(R"(UPDATE "payment" SET "cost"='12a' WHERE "name"='Bad')");
  try {
    run([](Connection& c) { return get_payments(c); });
    FAIL() << "no failure";
  } catch (const MarshalError& e) {
    EXPECT_EQ(e.failure_text(), "field cost: int Expected Integer, received: " +
                                    show_row_value(RowValue(std::string("12a"))));
  }
}

TEST_F(PaymentTest, PayersRepeatingOverTheListAreEachDecodedAsTheirRowSays) {
  run([](Connection& c) {
    const UserId ann = create_user(c, "ann@example.org", "Ann");
    const UserId bob = create_user(c, "bob@example.org", "Bob");
    // The payers alternate, so handing one payer's decoded record to the next row would show up in
    // the joined names.
    for (int k = 0; k < 3; ++k) {
      create_payment(c, ann, "a", k);
      create_payment(c, bob, "b", k);
    }
  });
  std::string names;
  for (const auto& p : run([](Connection& c) { return get_payments(c); }))
    names += p.user_name + ",";
  EXPECT_EQ(names, "Ann,Bob,Ann,Bob,Ann,Bob,");

  // A payer row that does not decode fails the list, however many payments name it.
  exec(R"(UPDATE "user" SET "creation"='soon' WHERE "name"='Bob')");
  try {
    run([](Connection& c) { return get_payments(c); });
    FAIL() << "no failure";
  } catch (const MarshalError& e) {
    // The compared prefix is exactly 41 characters long and stops inside "received", leaving the
    // rest of the message unchecked.
    EXPECT_EQ(e.failure_text().substr(0, 41), "field creation: Expected UTCTime, receive");
  }
}

}  // namespace
}  // namespace model

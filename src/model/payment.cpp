/*
 * Stores payments and lists them for the client. Listing runs one join whose rows hold the
 * payment's columns followed by the payer's; get_payments cuts each row at that border, decodes
 * both halves as entities and merges them through get_json_payment. The select list and the cut
 * therefore have to agree on the column order.
 */
#include "model/payment.hpp"

#include <span>

#include "model/statements.hpp"

namespace model {
namespace {

// "t"."id", "t"."a", ... for one entity of the join.
std::string qualified_columns(const EntityDef& def) {
  const std::string table = quote_identifier(def.table) + ".";
  std::string out = table + quote_identifier(kIdColumn);
  for (const ColumnDef& column : def.columns) out += ", " + table + quote_identifier(column.name);
  return out;
}

// Every payment joined to its payer: the payment entity's columns, then the user's.
const std::string& payments_with_payers_sql() {
  // Built once on the first call; later calls return the same string.
  static const std::string sql = [] {
    const std::string payment = quote_identifier(payment_def().table);
    const std::string user = quote_identifier(user_def().table);
    return "SELECT " + qualified_columns(payment_def()) + ", " + qualified_columns(user_def()) +
           "\nFROM " + payment + " INNER JOIN " + user + " ON " + payment + "." +
           quote_identifier(fields::PaymentUserId.column().name) + " = " + user + "." +
           quote_identifier(fields::UserId.column().name) + "\n";
  }();
  return sql;
}

}  // namespace

PaymentId create_payment(Connection& connection, UserId payer, const std::string& name,
                         std::int64_t cost) {
  return insert_entity(connection, Payment{payer, now_utc(), name, cost});
}

std::vector<json::Payment> get_payments(Connection& connection) {
  // The 1 is the id column that qualified_columns puts before the entity's own columns; with four
  // columns, the first five values of a row belong to the payment.
  const std::size_t payment_width = 1 + payment_def().columns.size();
  std::vector<json::Payment> payments;
  for (const Row& row : connection.query(payments_with_payers_sql())) {
    const std::span<const RowValue> values(row);
    const Entity<Payment> payment = decode_entity<Payment>(values.first(payment_width));
    const Entity<User> payer = decode_entity<User>(values.subspan(payment_width));
    payments.push_back(get_json_payment(payment, payer));
  }
  return payments;
}

json::Payment get_json_payment(const Entity<Payment>& payment, const Entity<User>& payer) {
  // Filled by position, so the order must follow the members of json::Payment.
  return {payment.record.payment_creation, payment.record.payment_name,
          payment.record.payment_cost, payer.record.user_name};
}

}  // namespace model

#include "model/payment.hpp"

#include <span>
#include <utility>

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
  const std::size_t payment_width = 1 + payment_def().columns.size();
  std::vector<json::Payment> payments;
  // Each row is decoded as it comes, so that only one row is held besides the list.
  connection.for_each_row(payments_with_payers_sql(), {}, [&](Row&& row) {
    const std::span<const RowValue> values(row);
    Entity<Payment> payment = decode_entity<Payment>(values.first(payment_width));
    Entity<User> payer = decode_entity<User>(values.subspan(payment_width));
    payments.push_back(get_json_payment(std::move(payment), std::move(payer)));
    return true;
  });
  return payments;
}

json::Payment get_json_payment(Entity<Payment> payment, Entity<User> payer) {
  return {payment.record.payment_creation, std::move(payment.record.payment_name),
          payment.record.payment_cost, std::move(payer.record.user_name)};
}

}  // namespace model

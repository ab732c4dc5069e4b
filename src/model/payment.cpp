#include "model/payment.hpp"

#include <algorithm>
#include <span>
#include <unordered_map>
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
  const std::size_t payment_width = 1 + payment_def().columns.size();
  std::vector<json::Payment> payments;
  // The payers repeat from row to row. Decoding is a function of the row values alone, so a
  // payer whose values equal those of one decoded before is that entity again: each distinct
  // payer row is decoded once (its time parsed once), not once for every payment.
  std::unordered_map<std::int64_t, std::pair<Row, Entity<User>>> payers;
  // Each row is decoded as it comes, so that only one row is held besides the list.
  connection.for_each_row(payments_with_payers_sql(), {}, [&](Row&& row) {
    const std::span<const RowValue> values(row);
    Entity<Payment> payment = decode_entity<Payment>(values.first(payment_width));
    const std::span<const RowValue> payer_values = values.subspan(payment_width);
    const auto* id = std::get_if<std::int64_t>(&payer_values.front());
    auto known = id ? payers.find(*id) : payers.end();
    if (known == payers.end() ||
        !std::equal(payer_values.begin(), payer_values.end(), known->second.first.begin(),
                    known->second.first.end())) {
      Entity<User> payer = decode_entity<User>(payer_values);
      if (!id) {
        payments.push_back(get_json_payment(std::move(payment), payer));
        return true;
      }
      known = payers
                  .insert_or_assign(*id, std::pair(Row(payer_values.begin(), payer_values.end()),
                                                   std::move(payer)))
                  .first;
    }
    payments.push_back(get_json_payment(std::move(payment), known->second.second));
    return true;
  });
  return payments;
}

json::Payment get_json_payment(Entity<Payment> payment, const Entity<User>& payer) {
  return {payment.record.payment_creation, std::move(payment.record.payment_name),
          payment.record.payment_cost, payer.record.user_name};
}

}  // namespace model

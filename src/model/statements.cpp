/*
 * Builds the SQL text for inserts, selects, deletes and updates from an EntityDef and runs it on
 * the caller's connection. Names are quoted into the text, while field, filter and key values
 * travel separately as bound parameters. Each "?" is matched by position, so the text builders and
 * the value lists must walk the same vectors in the same order.
 */
#include "model/statements.hpp"

#include "model/failure.hpp"

namespace model {
namespace {

std::string columns_joined(const EntityDef& def, std::string_view separator) {
  std::string out;
  for (const ColumnDef& column : def.columns) {
    if (!out.empty()) out += separator;
    out += quote_identifier(column.name);
  }
  return out;
}

// An empty list gives no WHERE clause, so the statement then covers the whole table, for
// delete_where too. A Null value matches no row, since "=" with NULL is not true in SQL.
std::string where(const std::vector<Filter>& filters) {
  std::string out;
  for (const Filter& filter : filters) {
    out += out.empty() ? " WHERE " : " AND ";
    // Appended: g++ 12 warns falsely (-Wrestrict) on `"(" + text`.
    out += '(';
    out += quote_identifier(filter.column);
    out += "=?)";
  }
  return out;
}

// Keeps the order in which where() writes its marks.
Row filter_values(const std::vector<Filter>& filters) {
  Row values;
  for (const Filter& filter : filters) values.push_back(filter.value);
  return values;
}

}  // namespace

std::string insert_sql(const EntityDef& def) {
  std::string marks;
  // One mark for each column without the id, which SQLite assigns: three columns give "?,?,?".
  for (std::size_t k = 0; k < def.columns.size(); ++k) marks += k ? ",?" : "?";
  return "INSERT INTO " + quote_identifier(def.table) + "(" + columns_joined(def, ",") +
         ") VALUES(" + marks + ")";
}

// last_insert_rowid() belongs to the connection, so this must run before another insert on it.
std::string new_key_sql(const EntityDef& def) {
  return "SELECT " + quote_identifier(kIdColumn) + " FROM " + quote_identifier(def.table) +
         " WHERE _ROWID_=last_insert_rowid()";
}

// The id comes first because decode_entity expects it there.
std::string select_sql(const EntityDef& def, const std::vector<Filter>& filters,
                       const std::vector<SortTerm>& order, std::optional<std::int64_t> limit) {
  std::string sql = "SELECT " + quote_identifier(kIdColumn) + ", " + columns_joined(def, ", ") +
                    " FROM " + quote_identifier(def.table) + where(filters);
  for (std::size_t k = 0; k < order.size(); ++k) {
    sql += k ? "," : " ORDER BY ";
    sql += quote_identifier(order[k].column);
    if (order[k].descending) sql += " DESC";
  }
  if (limit) sql += " LIMIT " + std::to_string(*limit);
  return sql;
}

std::string delete_sql(const EntityDef& def, const std::vector<Filter>& filters) {
  return "DELETE FROM " + quote_identifier(def.table) + where(filters);
}

// Needs at least one change, as SET cannot be empty.
std::string update_sql(const EntityDef& def, const std::vector<Assignment>& changes) {
  std::string sql = "UPDATE " + quote_identifier(def.table) + " SET ";
  for (std::size_t k = 0; k < changes.size(); ++k) {
    if (k) sql += ',';
    sql += quote_identifier(changes[k].column) + "=?";
  }
  return sql + " WHERE " + quote_identifier(kIdColumn) + "=?";
}

Row insert_returning_key(Connection& connection, const EntityDef& def, const Row& fields) {
  connection.execute(insert_sql(def), fields);
  std::optional<Row> key = connection.first_row(new_key_sql(def));
  if (!key) throw ProgramError("SQL insert did not return a result giving the generated ID");
  return std::move(*key);
}

std::vector<Row> select_rows(Connection& connection, const EntityDef& def,
                             const std::vector<Filter>& filters, const std::vector<SortTerm>& order,
                             std::optional<std::int64_t> limit) {
  return connection.query(select_sql(def, filters, order, limit), filter_values(filters));
}

void delete_where(Connection& connection, const EntityDef& def,
                  const std::vector<Filter>& filters) {
  connection.execute(delete_sql(def, filters), filter_values(filters));
}

void update_by_key(Connection& connection, const EntityDef& def,
                   const std::vector<Assignment>& changes, const Row& key_values) {
  // The key goes last because its mark stands in the WHERE clause, after those of SET.
  Row values;
  for (const Assignment& change : changes) values.push_back(change.value);
  values.insert(values.end(), key_values.begin(), key_values.end());
  connection.execute(update_sql(def, changes), values);
}

}  // namespace model

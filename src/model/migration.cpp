#include "model/migration.hpp"

#include <algorithm>
#include <iostream>
#include <optional>

#include "model/row_codec.hpp"

namespace model {
namespace {

// "id" followed by the columns, each quoted, joined by ",".
std::string id_and(const std::vector<std::string_view>& columns) {
  std::string out = quote_identifier(kIdColumn);
  for (std::string_view column : columns) {
    out += ',';
    out += quote_identifier(column);
  }
  return out;
}

// The stored column names other than "id", in their stored order.
std::vector<std::string> stored_columns(Connection& connection, std::string_view table) {
  std::vector<std::string> columns;
  for (Row& row : connection.query("PRAGMA table_info(" + quote_identifier(table) + ")")) {
    // Column 1 of a table_info row is the column's name; column 0 is its position.
    const auto* name = row.size() > 1 ? std::get_if<std::string>(&row[1]) : nullptr;
    if (name == nullptr) throw Failure("Invalid result from PRAGMA table_info: " + show_row(row));
    if (*name != kIdColumn) columns.push_back(*name);
  }
  return columns;
}

MigrationPlan rebuild(const EntityDef& def, const std::string& new_text,
                      const std::vector<std::string>& old_columns) {
  std::vector<std::string_view> new_columns;
  std::vector<std::string_view> common;
  for (const ColumnDef& column : def.columns) {
    new_columns.push_back(column.name);
    if (std::find(old_columns.begin(), old_columns.end(), column.name) != old_columns.end()) {
      common.push_back(column.name);
    }
  }
  const bool loses_columns =
      !std::equal(common.begin(), common.end(), old_columns.begin(), old_columns.end());
  const std::string table = quote_identifier(def.table);
  const std::string backup_name = std::string(def.table) + "_backup";
  const std::string backup = quote_identifier(backup_name);
  const std::string copied = id_and(common);
  return {
      {table_definition(def, backup_name, true), false},
      {"INSERT INTO " + backup + "(" + copied + ") SELECT " + copied + " FROM " + table, false},
      {"DROP TABLE " + table, loses_columns},
      {new_text, false},
      {"INSERT INTO " + table + " SELECT " + id_and(new_columns) + " FROM " + backup, false},
      {"DROP TABLE " + backup, false},
  };
}

}  // namespace

MigrationPlan migration_plan(Connection& connection, const EntityDef& def) {
  const std::string new_text = table_definition(def, def.table, false);
  const std::optional<Row> stored = connection.first_row(
      "SELECT sql FROM sqlite_master WHERE type='table' AND name=?", {std::string(def.table)});
  if (!stored) return {{new_text, false}};
  const auto* text = stored->size() == 1 ? std::get_if<std::string>(&stored->front()) : nullptr;
  if (text == nullptr) throw Failure("Unexpected result from sqlite_master: " + show_row(*stored));
  // An exact text comparison: a difference in spacing alone also leads to a rebuild.
  if (*text == new_text) return {};
  return rebuild(def, new_text, stored_columns(connection, def.table));
}

MigrationPlan migrate_all(Connection& connection) {
  MigrationPlan plan;
  for (const EntityDef* def : definition_list()) {
    MigrationPlan part = migration_plan(connection, *def);
    plan.insert(plan.end(), part.begin(), part.end());
  }
  return plan;
}

void run_migrations(const std::string& database_path) {
  run_db(database_path, [](Connection& connection) {
    const MigrationPlan plan = migrate_all(connection);
    std::string unsafe;
    // Goes through the whole plan first, so that the failure lists every unsafe statement and not
    // just the first.
    for (const PlannedStatement& statement : plan) {
      if (statement.unsafe) unsafe += "    " + statement.sql + ";\n";
    }
    if (!unsafe.empty()) {
      throw Failure(
          "\n\nDatabase migration: manual intervention required.\n"
          "The following actions are considered unsafe:\n\n" +
          unsafe);
    }
    for (const PlannedStatement& statement : plan) {
      std::cerr << "Migrating: " << statement.sql << "\n" << std::flush;
      connection.execute(statement.sql);
    }
  });
}

}  // namespace model

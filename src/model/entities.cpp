/*
 * Holds the table definitions as constant data and turns them into CREATE TABLE text. Each
 * definition is a function-local static, built on first use and kept until the program ends, so
 * the pointers in definition_list stay valid. table_definition quotes names through
 * quote_identifier and resolves references with find_entity, which sees just the entities in that
 * list.
 */
#include "model/entities.hpp"

namespace model {

const EntityDef& user_def() {
  static const EntityDef def{
      "User",
      "user",
      {{"creation", "TIMESTAMP", {}}, {"email", "VARCHAR", {}}, {"name", "VARCHAR", {}}},
      {{"email_key", {"email"}}}};
  return def;
}

const EntityDef& payment_def() {
  static const EntityDef def{"Payment",
                             "payment",
                             {{"user_id", "INTEGER", "User"},
                              {"creation", "TIMESTAMP", {}},
                              {"name", "VARCHAR", {}},
                              {"cost", "INTEGER", {}}},
                             {}};
  return def;
}

const EntityDef& sign_in_def() {
  static const EntityDef def{"SignIn",
                             "sign_in",
                             {{"token", "VARCHAR", {}},
                              {"creation", "TIMESTAMP", {}},
                              {"email", "VARCHAR", {}},
                              {"is_used", "BOOLEAN", {}}},
                             {{"uniq_token", {"token"}}}};
  return def;
}

const std::vector<const EntityDef*>& definition_list() {
  // User stands before Payment, whose user_id refers to it.
  static const std::vector<const EntityDef*> list{&user_def(), &payment_def(), &sign_in_def()};
  return list;
}

const EntityDef* find_entity(std::string_view entity_name) {
  for (const EntityDef* def : definition_list()) {
    // The comparison is exact: "User" is found, the table name "user" is not.
    if (def->entity_name == entity_name) return def;
  }
  return nullptr;
}

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // An inner quote would otherwise end the identifier early: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string table_definition(const EntityDef& def, std::string_view table, bool temporary) {
  std::string sql = temporary ? "CREATE TEMP TABLE " : "CREATE TABLE ";
  sql += quote_identifier(table);
  sql += '(';
  sql += quote_identifier(kIdColumn);
  sql += " INTEGER PRIMARY KEY";
  // "id" is already written, so each column can start with a comma: "payment"("id" INTEGER PRIMARY
  // KEY,"user_id" INTEGER NOT NULL REFERENCES "user", and so on.
  for (const ColumnDef& column : def.columns) {
    sql += ',';
    sql += quote_identifier(column.name);
    sql += ' ';
    sql += column.sql_type;
    sql += " NOT NULL";
    if (!column.references.empty()) {
      // A reference names an entity; its table comes from the definition list.
      const EntityDef* target = find_entity(column.references);
      sql += " REFERENCES ";
      // Without a column list, REFERENCES points at the target's primary key, its "id". A name
      // that is not in the definition list is used as the table name itself.
      sql += quote_identifier(target ? target->table : column.references);
    }
  }
  for (const UniqueDef& unique : def.uniques) {
    sql += ",CONSTRAINT ";
    sql += quote_identifier(unique.name);
    sql += " UNIQUE (";
    for (std::size_t k = 0; k < unique.columns.size(); ++k) {
      if (k) sql += ',';
      sql += quote_identifier(unique.columns[k]);
    }
    sql += ')';
  }
  sql += ')';
  return sql;
}

}  // namespace model

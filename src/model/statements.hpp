// Statement forms: how every storage operation writes and runs its SQL.
//
// Table and column names are always quoted identifiers; values never enter the text, they are
// positional parameters bound in the order the form states. Each form comes as its text (pure)
// and as the call that runs it on a connection (inside the caller's database action), on rows
// and, through the field constructors and the row codec, on typed records and entities. The
// running calls throw DatabaseError for any SQLite failure, MarshalError or ProgramError for a
// row that does not decode, and keep nothing between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/database.hpp"
#include "model/entities.hpp"
#include "model/failure.hpp"
#include "model/fields.hpp"
#include "model/row_codec.hpp"
#include "model/row_value.hpp"

namespace model {

// An equality filter: column=? with the value bound.
struct Filter {
  std::string_view column;
  RowValue value;
};

struct SortTerm {
  std::string_view column;
  bool descending = false;
};

// One changed field of an update: column=? with the value bound.
struct Assignment {
  std::string_view column;
  RowValue value;
};

// INSERT INTO "t"("a","b") VALUES(?,?)
std::string insert_sql(const EntityDef& def);
// SELECT "id" FROM "t" WHERE _ROWID_=last_insert_rowid()
std::string new_key_sql(const EntityDef& def);
// SELECT "id", "a", "b" FROM "t"[ WHERE ("a"=?) AND ("b"=?)][ ORDER BY "a" DESC,"b"][ LIMIT n]
std::string select_sql(const EntityDef& def, const std::vector<Filter>& filters,
                       const std::vector<SortTerm>& order, std::optional<std::int64_t> limit);
// DELETE FROM "t"[ WHERE ("a"=?)]
std::string delete_sql(const EntityDef& def, const std::vector<Filter>& filters);
// UPDATE "t" SET "a"=?,"b"=? WHERE "id"=?
std::string update_sql(const EntityDef& def, const std::vector<Assignment>& changes);

// Inserts a record's row (its fields in definition order) and returns the row of the key
// query: the new key's values. Throws ProgramError when the key query returns no row.
Row insert_returning_key(Connection& connection, const EntityDef& def, const Row& fields);

// The selected rows, "id" first, then the definition's columns.
std::vector<Row> select_rows(Connection& connection, const EntityDef& def,
                             const std::vector<Filter>& filters,
                             const std::vector<SortTerm>& order = {},
                             std::optional<std::int64_t> limit = std::nullopt);

void delete_where(Connection& connection, const EntityDef& def, const std::vector<Filter>& filters);

// Binds the new values in order, then the key's values.
void update_by_key(Connection& connection, const EntityDef& def,
                   const std::vector<Assignment>& changes, const Row& key_values);

// --- Typed forms, naming columns by field constructors ---------------------------------------

template <class Field, class Value>
Filter equals(const Field& field, const Value& value) {
  return {field.column().name, to_persist_value(value)};
}

template <class Field>
SortTerm descending(const Field& field) {
  return {field.column().name, true};
}

template <class Field, class Value>
Assignment assign(const Field& field, const Value& value) {
  return {field.column().name, to_persist_value(value)};
}

// Inserts the record and returns its new key.
template <class Record>
typename Record::Key insert_entity(Connection& connection, const Record& record) {
  const Row key_values =
      insert_returning_key(connection, entity_def<Record>(), to_persist_fields(record));
  auto key = key_from_values<typename Record::Key>(key_values);
  if (!key) throw ProgramError(key.error());
  return std::move(key).value();
}

// Every selected row decoded as an entity; one row that does not decode fails the whole call.
template <class Record>
std::vector<Entity<Record>> select_entities(Connection& connection,
                                            const std::vector<Filter>& filters,
                                            const std::vector<SortTerm>& order = {},
                                            std::optional<std::int64_t> limit = std::nullopt) {
  std::vector<Entity<Record>> entities;
  for (const Row& row : select_rows(connection, entity_def<Record>(), filters, order, limit)) {
    entities.push_back(decode_entity<Record>(row));
  }
  return entities;
}

// The first entity matching every filter, if any (asks the engine for one row only).
template <class Record>
std::optional<Entity<Record>> select_first(Connection& connection,
                                           const std::vector<Filter>& filters) {
  auto found = select_entities<Record>(connection, filters, {}, 1);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

}  // namespace model

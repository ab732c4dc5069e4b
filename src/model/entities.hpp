// The three stored entities, their keys, and the definitions the schema is made from.
//
// Records are plain values with every field required. Each entity has its own key type
// holding the row's "id"; keys of different entities never mix. An entity definition names the
// table, its columns in order (after "id"), their SQL types, the reference and the unique
// constraints; the table definition text and all generated SQL are made from it. Everything
// here is constant and pure.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/time.hpp"

namespace model {

struct UserId {
  std::int64_t value = 0;
  friend auto operator<=>(const UserId&, const UserId&) = default;
};
struct PaymentId {
  std::int64_t value = 0;
  friend auto operator<=>(const PaymentId&, const PaymentId&) = default;
};
struct SignInId {
  std::int64_t value = 0;
  friend auto operator<=>(const SignInId&, const SignInId&) = default;
};

struct User {
  using Key = UserId;
  UtcTime user_creation;
  std::string user_email;
  std::string user_name;
  friend bool operator==(const User&, const User&) = default;
};

struct Payment {
  using Key = PaymentId;
  UserId payment_user_id;
  UtcTime payment_creation;
  std::string payment_name;
  std::int64_t payment_cost = 0;
  friend bool operator==(const Payment&, const Payment&) = default;
};

struct SignIn {
  using Key = SignInId;
  std::string sign_in_token;
  UtcTime sign_in_creation;
  std::string sign_in_email;
  bool sign_in_is_used = false;
  friend bool operator==(const SignIn&, const SignIn&) = default;
};

// A stored entity: its key together with its record, as read back from one row.
template <class Record>
struct Entity {
  typename Record::Key key;
  Record record;
  friend bool operator==(const Entity&, const Entity&) = default;
};

// Unique-key values.
struct EmailKey {
  std::string email;
};
struct UniqToken {
  std::string token;
};

struct ColumnDef {
  std::string_view name;
  std::string_view sql_type;
  std::string_view references;  // entity name of the referenced entity, or empty
};

struct UniqueDef {
  std::string_view name;                  // constraint name
  std::vector<std::string_view> columns;  // its columns
};

struct EntityDef {
  std::string_view entity_name;
  std::string_view table;
  std::vector<ColumnDef> columns;  // in definition order, without "id"
  std::vector<UniqueDef> uniques;
};

inline constexpr std::string_view kIdColumn = "id";

const EntityDef& user_def();
const EntityDef& payment_def();
const EntityDef& sign_in_def();

// User, Payment, SignIn: the order in which the migration works.
const std::vector<const EntityDef*>& definition_list();

// The definition of the entity with that name in the definition list; nullptr when none.
const EntityDef* find_entity(std::string_view entity_name);

// "user" -> "\"user\"", inner double quotes doubled.
std::string quote_identifier(std::string_view name);

// CREATE [TEMP] TABLE text of an entity for the given table name.
std::string table_definition(const EntityDef& def, std::string_view table, bool temporary);

}  // namespace model

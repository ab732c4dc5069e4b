// Field constructors: the names by which queries refer to the columns of the three tables.
//
// One constant per column, the key column "id" included (model::fields::UserEmail,
// model::fields::UserId, ...). Each gives its column's definition (name, SQL type, reference;
// taken from the entity definition, so the two never disagree) and reads and replaces its
// field of an entity. RecordFields<Record>::all lists a record's fields in row order; the row
// codec is built on it. Everything here is constant and pure; nothing can fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "model/entities.hpp"
#include "model/time.hpp"

namespace model {

// The entity definition of a record type.
template <class Record>
const EntityDef& entity_def();
template <>
inline const EntityDef& entity_def<User>() {
  return user_def();
}
template <>
inline const EntityDef& entity_def<Payment>() {
  return payment_def();
}
template <>
inline const EntityDef& entity_def<SignIn>() {
  return sign_in_def();
}

// The field constructor of a record field: column `index` of the entity definition.
template <class Record, class Value>
struct Field {
  using record_type = Record;
  using value_type = Value;

  std::string_view name;  // the field's name without the entity prefix: "creation", "userId"
  std::size_t index;      // position among the definition's columns (after "id")
  Value Record::*member;

  const ColumnDef& column() const { return entity_def<Record>().columns[index]; }

  // Reading and replacing the field of an entity.
  const Value& get(const Entity<Record>& entity) const { return entity.record.*member; }
  Entity<Record> set(Entity<Record> entity, Value value) const {
    entity.record.*member = std::move(value);
    return entity;
  }
};

// The field constructor of the "id" column: reads and replaces the entity's key.
template <class Record>
struct KeyField {
  using record_type = Record;
  using value_type = typename Record::Key;

  const ColumnDef& column() const {
    static const ColumnDef id{kIdColumn, "INTEGER", {}};
    return id;
  }

  const value_type& get(const Entity<Record>& entity) const { return entity.key; }
  Entity<Record> set(Entity<Record> entity, value_type key) const {
    entity.key = key;
    return entity;
  }
};

namespace fields {

// Inside this namespace the constant UserId hides the key type; the types are spelled model::.
inline constexpr KeyField<User> UserId{};
inline constexpr Field<User, UtcTime> UserCreation{"creation", 0, &User::user_creation};
inline constexpr Field<User, std::string> UserEmail{"email", 1, &User::user_email};
inline constexpr Field<User, std::string> UserName{"name", 2, &User::user_name};

inline constexpr KeyField<Payment> PaymentId{};
inline constexpr Field<Payment, model::UserId> PaymentUserId{"userId", 0,
                                                             &Payment::payment_user_id};
inline constexpr Field<Payment, UtcTime> PaymentCreation{"creation", 1, &Payment::payment_creation};
inline constexpr Field<Payment, std::string> PaymentName{"name", 2, &Payment::payment_name};
inline constexpr Field<Payment, std::int64_t> PaymentCost{"cost", 3, &Payment::payment_cost};

inline constexpr KeyField<SignIn> SignInId{};
inline constexpr Field<SignIn, std::string> SignInToken{"token", 0, &SignIn::sign_in_token};
inline constexpr Field<SignIn, UtcTime> SignInCreation{"creation", 1, &SignIn::sign_in_creation};
inline constexpr Field<SignIn, std::string> SignInEmail{"email", 2, &SignIn::sign_in_email};
inline constexpr Field<SignIn, bool> SignInIsUsed{"isUsed", 3, &SignIn::sign_in_is_used};

}  // namespace fields

// The key field and the record fields of each entity, the latter in row order.
template <class Record>
struct RecordFields;

template <>
struct RecordFields<User> {
  static constexpr auto key = fields::UserId;
  static constexpr auto all = std::tuple{fields::UserCreation, fields::UserEmail, fields::UserName};
};

template <>
struct RecordFields<Payment> {
  static constexpr auto key = fields::PaymentId;
  static constexpr auto all = std::tuple{fields::PaymentUserId, fields::PaymentCreation,
                                         fields::PaymentName, fields::PaymentCost};
};

template <>
struct RecordFields<SignIn> {
  static constexpr auto key = fields::SignInId;
  static constexpr auto all = std::tuple{fields::SignInToken, fields::SignInCreation,
                                         fields::SignInEmail, fields::SignInIsUsed};
};

}  // namespace model

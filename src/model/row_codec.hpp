// Row codec: how the three entities cross into SQLite as lists of row values and back.
//
// A record's row is its fields in definition order, without the key; a selected entity is the
// "id" value followed by the record's row. Encoding cannot fail. Decoding a record or a key
// returns Expected<T>, whose failure text names the first field that does not convert;
// decode_entity() raises instead: MarshalError for a record that does not decode, ProgramError
// for a key that cannot be made. The key-list and unique-key operations raise ProgramError for
// the cases the schema rules out. All functions are pure and keep no state.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/entities.hpp"
#include "model/expected.hpp"
#include "model/row_value.hpp"
#include "model/time.hpp"

namespace model {

// --- Textual form of row values (failure texts only) -------------------------------------

// Shortest round-trip form: "0.0", "1.5", "100.0", "1.0e-2", "1.2345678e7", "NaN",
// "Infinity", "-1.5". show_double_arg() encloses a negative one in parentheses: "(-1.5)".
std::string show_double(double d);
std::string show_double_arg(double d);

// "Text \"abc\"", "Int64 (-5)", "Double 1.5", "Bool True", "Time 2015-08-09 10:11:12 UTC",
// "Bytes \"\\255\"" (each byte one character), "Null".
std::string show_row_value(const RowValue& value);
// "[" + the values' forms joined by "," + "]".
std::string show_row(std::span<const RowValue> values);

// --- Field conversions --------------------------------------------------------------------

// Encoding of the field value types: text, 64-bit integer, boolean, UTC time, key.
RowValue to_persist_value(const std::string& text);
RowValue to_persist_value(std::int64_t number);
RowValue to_persist_value(bool flag);
RowValue to_persist_value(const UtcTime& time);
RowValue to_persist_value(UserId key);
RowValue to_persist_value(PaymentId key);
RowValue to_persist_value(SignInId key);
RowValue to_persist_value(const char*) = delete;  // would silently become a boolean

// Decoding of one value as T (std::string, std::int64_t, bool, UtcTime or a key type). The
// decodings accept more kinds than encoding produces; the failure texts are those of the
// field conversions ("Unexpected null", "int Expected Integer, received: Text \"12a\"", ...).
template <class T>
Expected<T> from_persist_value(const RowValue& value);
template <>
Expected<std::string> from_persist_value<std::string>(const RowValue& value);
template <>
Expected<std::int64_t> from_persist_value<std::int64_t>(const RowValue& value);
template <>
Expected<bool> from_persist_value<bool>(const RowValue& value);
template <>
Expected<UtcTime> from_persist_value<UtcTime>(const RowValue& value);
template <>
Expected<UserId> from_persist_value<UserId>(const RowValue& value);
template <>
Expected<PaymentId> from_persist_value<PaymentId>(const RowValue& value);
template <>
Expected<SignInId> from_persist_value<SignInId>(const RowValue& value);

// --- Records ------------------------------------------------------------------------------

Row to_persist_fields(const User& user);        // [time, text, text]
Row to_persist_fields(const Payment& payment);  // [integer, time, text, integer]
Row to_persist_fields(const SignIn& sign_in);   // [text, time, text, boolean]

// The record from its row. Failures: "User: fromPersistValues failed on: [...]" when the
// count is wrong; "field email: Unexpected null" for the first field that does not convert.
template <class Record>
Expected<Record> from_persist_values(std::span<const RowValue> values);

// The entity from the values of one selected row, "id" first. Throws MarshalError with the
// record's failure text, then (the record being sound) ProgramError when the key cannot be
// made. Used by every select; `values` may be a slice of a joined row.
template <class Record>
Entity<Record> decode_entity(std::span<const RowValue> values);

// --- Keys ---------------------------------------------------------------------------------

// [the key's 64-bit integer].
template <class Key>
Row key_to_values(Key key);
// The key from a list of exactly one value, decoded as a 64-bit integer (a failure text when
// it does not convert); throws ProgramError, showing the list, for any other length.
template <class Key>
Expected<Key> key_from_values(std::span<const RowValue> values);

// --- Unique keys --------------------------------------------------------------------------

// Payment has no unique constraint; this type exists only to make its operations total.
struct PaymentUnique {};

std::vector<EmailKey> persist_unique_keys(const User& user);
std::vector<UniqToken> persist_unique_keys(const SignIn& sign_in);
std::vector<PaymentUnique> persist_unique_keys(const Payment& payment);  // always empty

// Pairs of field name and column name.
using FieldColumn = std::pair<std::string_view, std::string_view>;
std::vector<FieldColumn> persist_unique_to_field_names(const EmailKey& key);
std::vector<FieldColumn> persist_unique_to_field_names(const UniqToken& key);
// Throws ProgramError "Degenerate case, should never happen".
std::vector<FieldColumn> persist_unique_to_field_names(const PaymentUnique& key);

Row persist_unique_to_values(const EmailKey& key);
Row persist_unique_to_values(const UniqToken& key);
// Throws ProgramError "Degenerate case, should never happen".
Row persist_unique_to_values(const PaymentUnique& key);

// --- The entity as one value (not stored by the system) -----------------------------------

// Field names (as in failure texts) to row values, in field order.
using PersistMap = std::vector<std::pair<std::string, RowValue>>;

template <class Record>
PersistMap to_persist_map(const Record& record);
// Looks up each field name (a missing one gives Null) and decodes as from_persist_values().
template <class Record>
Expected<Record> from_persist_map(const PersistMap& map);

}  // namespace model

/*
 * Turns records and keys into lists of row values and back, using the field lists in RecordFields,
 * so one template serves all three entities. Encoding applies to_persist_value to each member.
 * Decoding runs from decode_entity through from_persist_values and decode_field to the
 * from_persist_value of the member's type, and stops at the first failure. Failure texts are built
 * from the show functions in the first half. Position alone ties a value to its field, so the
 * order of RecordFields must match the column order of the statements.
 */
#include "model/row_codec.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <tuple>

#include "model/failure.hpp"
#include "model/fields.hpp"
#include "model/textual.hpp"
#include "model/utf8.hpp"

namespace model {
namespace {

// Merges several lambdas into one callable for std::visit. Each alternative of RowValue needs a
// handler of its exact type, because bool, std::int64_t and double convert into each other.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;  // clang before 17 deduces no aggregate arguments

// A byte string as the text whose characters have the codes of its bytes.
std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  // char may be signed, so without the cast byte 255 would reach append as a negative code instead
  // of 255.
  for (char b : bytes) utf8::append(out, static_cast<unsigned char>(b));
  return out;
}

// Integers decode from integers unchanged and from doubles truncated toward zero; a double
// that is not finite or whose integer part lies outside the 64-bit range does not convert.
Expected<std::int64_t> decode_integer(const RowValue& value, std::string_view type_name) {
  if (const auto* n = std::get_if<std::int64_t>(&value)) return *n;
  if (const auto* d = std::get_if<double>(&value)) {
    const double t = std::trunc(*d);
    // The upper bound is exclusive because 2^63 - 1 has no exact double and 2^63 itself does not
    // fit. NaN fails both comparisons and an infinity fails one, so the cast, undefined outside
    // the range, is reached only with values that fit: -2.7 gives -2.
    if (t >= -9223372036854775808.0 && t < 9223372036854775808.0) {
      return static_cast<std::int64_t>(t);
    }
  }
  return Unexpected{std::string(type_name) +
                    " Expected Integer, received: " + show_row_value(value)};
}

// A byte string that reads as a decimal integer (an optional "+" or "-", digits, nothing
// after) whose value is 0 or 1. The value decides, so "-0" and "01" read, "-1" does not.
std::optional<bool> bool_from_bytes(std::string_view s) {
  const bool negative = s.starts_with('-');
  // Only one sign is removed, so in "+-1" the remaining "-" fails the digit check below.
  if (negative || s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return {};
  // For a text of zeros the search returns npos, which min turns into the size, as remove_prefix
  // must not exceed it. "000" becomes empty and reads as false, "01" becomes "1".
  s.remove_prefix(std::min(s.find_first_not_of('0'), s.size()));  // the significant digits
  if (s.empty()) return false;
  if (s == "1" && !negative) return true;
  return {};
}

// Keys decode as integers, with the key type's name "int64" in the failure text.
template <class Key>
Expected<Key> decode_key(const RowValue& value) {
  // A double is accepted here too, so 5.0 gives key 5.
  auto n = decode_integer(value, "int64");
  if (!n) return Unexpected{n.error()};
  return Key{n.value()};
}

// Decodes one value into its field; false (and the failure set) when it does not convert.
template <class Record, class F>
bool decode_field(const F& field, const RowValue& value, Record& record,
                  std::optional<Unexpected<std::string>>& failure) {
  auto decoded = from_persist_value<typename F::value_type>(value);
  if (!decoded) {
    failure = Unexpected{"field " + std::string(field.name) + ": " + decoded.error()};
    return false;
  }
  // Reached only after a successful conversion. Fields assigned before a later one fails stay in
  // the record, so a caller has to check failure before using it.
  record.*field.member = std::move(decoded).value();
  return true;
}

// The key is not among these fields, so a full entity row is one value longer than this count.
template <class Record>
constexpr std::size_t kFieldCount = std::tuple_size_v<decltype(RecordFields<Record>::all)>;

// The braces evaluate the pack from left to right, and the type of each member selects the
// to_persist_value overload.
template <class Record>
Row encode_record(const Record& record) {
  return std::apply(
      [&](const auto&... field) { return Row{to_persist_value(record.*field.member)...}; },
      RecordFields<Record>::all);
}

}  // namespace

// --- Textual form of row values ----------------------------------------------------------

std::string show_double(double d) {
  // NaN is handled before the sign is taken, since a NaN can carry a sign bit that must not show.
  if (std::isnan(d)) return "NaN";
  // signbit also sees the sign of negative zero, which a comparison with 0 would miss: -0.0 gives
  // "-0.0".
  const std::string sign = std::signbit(d) ? "-" : "";
  if (std::isinf(d)) return sign + "Infinity";
  if (d == 0) return sign + "0.0";
  // Shortest digits that read back as d, and the decimal exponent of the first one.
  char buf[64];
  // Without a precision argument to_chars writes the shortest digits that read back exactly, at
  // most 17, so the buffer is ample. It writes no terminator, hence the returned end pointer is
  // needed.
  const auto end =
      std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific).ptr;
  const std::string_view sci(buf, end - buf);  // "1.2345678e+07", "1e-02"
  const std::size_t e = sci.find('e');
  std::string digits;
  // Dropping the point leaves the bare digits: 12345678.0 is written "1.2345678e+07" and gives
  // digits "12345678" with exponent 7.
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  std::string_view exp_text = sci.substr(e + 1);
  // from_chars accepts a minus but not a plus; with the "+" left in place the exponent would stay
  // 0.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  // At least one digit always follows the point: 0.01 has digits "1" and exponent -2 and gives
  // "1.0e-2", while 12345678.0 gives "1.2345678e7".
  if (exponent < -1 || exponent > 6) {  // magnitude below 0.1 or at least 10^7
    std::string out = sign + digits[0] + '.';
    out += digits.size() > 1 ? digits.substr(1) : "0";
    return out + "e" + std::to_string(exponent);
  }
  // The first digit stands directly after the point here: 0.25 has digits "25" and exponent -1.
  if (exponent == -1) return sign + "0." + digits;
  // Number of digits before the point. For 100.0 the digits are "1" and whole is 3, so two zeros
  // are added, giving "100.0"; for 123.5 the digits "1235" are split after the third.
  const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= whole) return sign + digits + std::string(whole - digits.size(), '0') + ".0";
  return sign + digits.substr(0, whole) + "." + digits.substr(whole);
}

// Tests the text and not d < 0, so negative zero is enclosed as well: "(-0.0)".
std::string show_double_arg(double d) {
  std::string form = show_double(d);
  return form[0] == '-' ? "(" + form + ")" : form;
}

// std::visit needs one return type from all handlers, which is why the Null handler builds a
// std::string explicitly. Bytes are widened to UTF-8 first, so quote receives valid text whatever
// the blob holds.
std::string show_row_value(const RowValue& value) {
  return std::visit(Overloaded{
                        [](const std::string& s) { return "Text " + quote(s); },
                        [](std::int64_t n) { return "Int64 " + show_int_arg(n); },
                        [](bool b) { return "Bool " + show_bool(b); },
                        [](const UtcTime& t) { return "Time " + show_time(t); },
                        [](double d) { return "Double " + show_double_arg(d); },
                        [](const Bytes& b) { return "Bytes " + quote(latin1_to_utf8(b.data)); },
                        [](Null) { return std::string("Null"); },
                    },
                    value);
}

std::string show_row(std::span<const RowValue> values) {
  std::vector<std::string> forms;
  forms.reserve(values.size());
  for (const RowValue& v : values) forms.push_back(show_row_value(v));
  return show_list(forms);
}

// --- Field conversions -------------------------------------------------------------------

RowValue to_persist_value(const std::string& text) { return text; }
// The overload fixes the variant's alternative, so a number and a flag stay distinct in a Row
// until they are bound.
RowValue to_persist_value(std::int64_t number) { return number; }
RowValue to_persist_value(bool flag) { return flag; }
RowValue to_persist_value(const UtcTime& time) { return time; }
// The key type is dropped here: a Row does not tell a UserId from a PaymentId, and only the
// decoding side chooses the type again.
RowValue to_persist_value(UserId key) { return key.value; }
RowValue to_persist_value(PaymentId key) { return key.value; }
RowValue to_persist_value(SignInId key) { return key.value; }

// Every kind except Null converts to text: the integer 5 reads as "5" and the double 1.0 as "1.0".
// Bytes pass through utf8::sanitize rather than being copied as they are.
template <>
Expected<std::string> from_persist_value<std::string>(const RowValue& value) {
  using Result = Expected<std::string>;
  return std::visit(Overloaded{
                        [](const std::string& s) -> Result { return s; },
                        [](std::int64_t n) -> Result { return std::to_string(n); },
                        [](bool b) -> Result { return show_bool(b); },
                        [](const UtcTime& t) -> Result { return show_time(t); },
                        [](double d) -> Result { return show_double(d); },
                        [](const Bytes& b) -> Result { return utf8::sanitize(b.data); },
                        [](Null) -> Result { return Unexpected{"Unexpected null"}; },
                    },
                    value);
}

// Text is not parsed as a number, so "12" fails, and so does a boolean. The name "int" sets these
// failure texts apart from the "int64" of keys.
template <>
Expected<std::int64_t> from_persist_value<std::int64_t>(const RowValue& value) {
  return decode_integer(value, "int");
}

// SQLite has no boolean storage class, so a stored flag comes back as an integer and takes the
// second branch. There any nonzero number is true, 2 included, while bytes must have the value 0
// or 1.
template <>
Expected<bool> from_persist_value<bool>(const RowValue& value) {
  if (const auto* b = std::get_if<bool>(&value)) return *b;
  if (const auto* n = std::get_if<std::int64_t>(&value)) return *n != 0;
  if (const auto* bytes = std::get_if<Bytes>(&value)) {
    // The condition tests whether a value was read, not the value itself, so bytes "0" return
    // false here and do not fall through to the failure.
    if (auto b = bool_from_bytes(bytes->data)) return *b;
    return Unexpected{"Expected Bool (the bytes \"0\" or \"1\"), received: " +
                      show_row_value(value)};
  }
  return Unexpected{"Expected Bool, received: " + show_row_value(value)};
}

template <>
Expected<UtcTime> from_persist_value<UtcTime>(const RowValue& value) {
  if (const auto* t = std::get_if<UtcTime>(&value)) return *t;
  if (const auto* s = std::get_if<std::string>(&value)) {
    // The stored form, which every stored time has, is tried first: after the date it needs a
    // "T" where the textual form needs a blank, so at most one of the two reads a text and the
    // order does not change the result.
    if (auto t = parse_stored(*s)) return *t;
    if (auto t = parse_textual_prefix(*s)) return *t;
  } else if (const auto* b = std::get_if<Bytes>(&value)) {
    // Bytes are tried in the textual form only; the stored form is not accepted from a blob.
    if (auto t = parse_textual_prefix(b->data)) return *t;
  } else {
    // For kinds that can never hold a time. Text or bytes that do not parse reach the last return,
    // whose message has no colon after "received".
    return Unexpected{"Expected UTCTime, received: " + show_row_value(value)};
  }
  return Unexpected{"Expected UTCTime, received " + show_row_value(value)};
}

template <>
Expected<UserId> from_persist_value<UserId>(const RowValue& value) {
  return decode_key<UserId>(value);
}
template <>
Expected<PaymentId> from_persist_value<PaymentId>(const RowValue& value) {
  return decode_key<PaymentId>(value);
}
template <>
Expected<SignInId> from_persist_value<SignInId>(const RowValue& value) {
  return decode_key<SignInId>(value);
}

// --- Records -----------------------------------------------------------------------------

Row to_persist_fields(const User& user) { return encode_record(user); }
Row to_persist_fields(const Payment& payment) { return encode_record(payment); }
Row to_persist_fields(const SignIn& sign_in) { return encode_record(sign_in); }

template <class Record>
Expected<Record> from_persist_values(std::span<const RowValue> values) {
  // Must come before the decoding below, which indexes values without a bounds check.
  if (values.size() != kFieldCount<Record>) {
    return Unexpected{std::string(entity_def<Record>().entity_name) +
                      ": fromPersistValues failed on: " + show_row(values)};
  }
  Record record{};
  std::optional<Unexpected<std::string>> failure;
  std::apply(
      [&](const auto&... field) {
        // The && fold runs strictly from left to right, so i++ pairs value 0 with the first field,
        // value 1 with the second, and so on.
        std::size_t i = 0;
        (decode_field(field, values[i++], record, failure) && ...);  // stops at the first failure
      },
      RecordFields<Record>::all);
  if (failure) return *failure;
  return record;
}

template <class Record>
Entity<Record> decode_entity(std::span<const RowValue> values) {
  // subspan(1) on an empty span is undefined, so an empty row is passed on as it is. It then fails
  // the count check and throws here, which keeps front() below from being reached without a value.
  auto record = from_persist_values<Record>(values.empty() ? values : values.subspan(1));
  if (!record) throw MarshalError(record.error());
  // The key is decoded after the record, so a row with both faults raises MarshalError.
  auto key = from_persist_value<typename Record::Key>(values.front());
  if (!key) {
    throw ProgramError(std::string(entity_def<Record>().entity_name) +
                       ": the key column does not hold a key: " + key.error());
  }
  return Entity<Record>{key.value(), std::move(record).value()};
}

// --- Keys --------------------------------------------------------------------------------

template <class Key>
Row key_to_values(Key key) {
  return Row{to_persist_value(key)};
}

template <class Key>
Expected<Key> key_from_values(std::span<const RowValue> values) {
  if (values.size() != 1) {
    throw ProgramError("A key needs exactly one value, received: " + show_row(values));
  }
  return from_persist_value<Key>(values.front());
}

// --- Unique keys -------------------------------------------------------------------------

namespace {
constexpr const char* kDegenerate = "Degenerate case, should never happen";
}

std::vector<EmailKey> persist_unique_keys(const User& user) { return {EmailKey{user.user_email}}; }
// The key carries the field as stored. Rows made by create_sign_in_token hold a digest there, not
// the token handed out.
std::vector<UniqToken> persist_unique_keys(const SignIn& sign_in) {
  return {UniqToken{sign_in.sign_in_token}};
}
std::vector<PaymentUnique> persist_unique_keys(const Payment&) { return {}; }

// Names and persist_unique_to_values correspond by position, so both must list the same columns in
// the same order.
std::vector<FieldColumn> persist_unique_to_field_names(const EmailKey&) {
  return {{fields::UserEmail.name, fields::UserEmail.column().name}};
}
std::vector<FieldColumn> persist_unique_to_field_names(const UniqToken&) {
  return {{fields::SignInToken.name, fields::SignInToken.column().name}};
}
std::vector<FieldColumn> persist_unique_to_field_names(const PaymentUnique&) {
  throw ProgramError(kDegenerate);
}

Row persist_unique_to_values(const EmailKey& key) { return {to_persist_value(key.email)}; }
Row persist_unique_to_values(const UniqToken& key) { return {to_persist_value(key.token)}; }
Row persist_unique_to_values(const PaymentUnique&) { throw ProgramError(kDegenerate); }

// --- The entity as one value -------------------------------------------------------------

template <class Record>
PersistMap to_persist_map(const Record& record) {
  // The key is not part of the map; only the record's fields are.
  return std::apply(
      [&](const auto&... field) {
        return PersistMap{{std::string(field.name), to_persist_value(record.*field.member)}...};
      },
      RecordFields<Record>::all);
}

template <class Record>
Expected<Record> from_persist_map(const PersistMap& map) {
  // The first entry wins when a name occurs twice, and names that belong to no field are ignored.
  const auto lookup = [&](std::string_view name) -> RowValue {
    for (const auto& [key, value] : map) {
      if (key == name) return value;
    }
    return Null{};
  };
  // One value is produced for each field, so the count check in from_persist_values cannot fail on
  // this path. A missing text field surfaces as "Unexpected null" instead.
  const Row row = std::apply([&](const auto&... field) { return Row{lookup(field.name)...}; },
                             RecordFields<Record>::all);
  return from_persist_values<Record>(row);
}

// The templates are defined only in this source file, so callers elsewhere link against these
// explicit instantiations. A further entity needs its own line below, or its uses fail at link
// time.
#define TABULO_RECORD_CODEC(Record)                                                       \
  template Expected<Record> from_persist_values<Record>(std::span<const RowValue>);       \
  template Entity<Record> decode_entity<Record>(std::span<const RowValue>);               \
  template Row key_to_values<Record::Key>(Record::Key);                                   \
  template Expected<Record::Key> key_from_values<Record::Key>(std::span<const RowValue>); \
  template PersistMap to_persist_map<Record>(const Record&);                              \
  template Expected<Record> from_persist_map<Record>(const PersistMap&);
TABULO_RECORD_CODEC(User)
TABULO_RECORD_CODEC(Payment)
TABULO_RECORD_CODEC(SignIn)
#undef TABULO_RECORD_CODEC

}  // namespace model

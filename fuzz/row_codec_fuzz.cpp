// Fuzzes the decoding of rows into the three entities and their keys.
//
// The input is a list of row values, each written as "|" + a kind letter + its payload:
//   t text, y byte string, i 64-bit integer (decimal), d double ("1.5", "nan", "-inf"),
//   b boolean ("" or "0" false, else true), u UTC time ("day,picos"), anything else null.
// For example "|i7|t2015-08-09T10:11:12|tjohn@example.org|tJohn" is one selected User row.
//
// Every decoding must either succeed or fail in the documented way (a failure text,
// MarshalError, ProgramError); any other exception aborts. A value or record that decodes must
// come back unchanged through its own encoding, bound as the database binds it (times as stored
// text, booleans as 1/0), and a record also through the entity-as-one-value map.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "check.hpp"
#include "model/failure.hpp"
#include "model/row_codec.hpp"
#include "model/row_value.hpp"
#include "model/time.hpp"

namespace {

using fuzz::check;

using namespace model;

template <class Int>
Int read_int(std::string_view s) {
  Int n = 0;
  std::from_chars(s.data(), s.data() + s.size(), n);
  return n;
}

RowValue read_value(std::string_view field) {
  const char kind = field.empty() ? 'n' : field[0];
  const std::string_view payload = field.empty() ? field : field.substr(1);
  switch (kind) {
    case 't':
      return std::string(payload);
    case 'y':
      return Bytes{std::string(payload)};
    case 'i':
      return read_int<std::int64_t>(payload);
    case 'd':
      return std::strtod(std::string(payload).c_str(), nullptr);
    case 'b':
      return !(payload.empty() || payload == "0");
    case 'u': {
      // Any day the calendar arithmetic covers, any time of day up to the end of a leap second.
      const std::size_t comma = payload.find(',');
      const auto day = read_int<std::int64_t>(payload.substr(0, comma));
      const auto picos = comma == std::string_view::npos
                             ? std::int64_t{0}
                             : read_int<std::int64_t>(payload.substr(comma + 1));
      constexpr std::int64_t kDayRange = 3'000'000'000;
      constexpr std::int64_t kPicoRange = kPicosPerDay + kPicosPerSecond;
      return UtcTime{day % kDayRange, (picos % kPicoRange + kPicoRange) % kPicoRange};
    }
    default:
      return Null{};
  }
}

Row read_row(std::string_view input) {
  Row row;
  if (input.empty() || input[0] != '|') return row;
  input.remove_prefix(1);
  for (;;) {
    const std::size_t bar = input.find('|');
    row.push_back(read_value(input.substr(0, bar)));
    if (bar == std::string_view::npos) return row;
    input.remove_prefix(bar + 1);
  }
}

// A value as SQLite receives it: a time as its stored text, a boolean as an integer.
RowValue bound(RowValue value) {
  if (const auto* t = std::get_if<UtcTime>(&value)) return format_stored(*t);
  if (const auto* b = std::get_if<bool>(&value)) return std::int64_t{*b ? 1 : 0};
  return value;
}

Row bound(Row row) {
  for (RowValue& value : row) value = bound(std::move(value));
  return row;
}

template <class Record>
void fuzz_record(std::span<const RowValue> row) {
  const Expected<Record> record = from_persist_values<Record>(row);
  if (record) {
    check(from_persist_values<Record>(bound(to_persist_fields(record.value()))) == record);
    check(from_persist_map<Record>(to_persist_map(record.value())) == record);
  } else {
    check(!record.error().empty());
  }

  // As a selected entity: the record from the values after the first, then the key.
  const Expected<Record> rest = from_persist_values<Record>(row.empty() ? row : row.subspan(1));
  try {
    const Entity<Record> entity = decode_entity<Record>(row);
    check(rest && entity.record == rest.value());
    check(from_persist_value<typename Record::Key>(row.front()) == Expected(entity.key));
  } catch (const MarshalError& e) {
    check(!rest && e.failure_text() == rest.error());
  } catch (const ProgramError&) {
    check(rest && !from_persist_value<typename Record::Key>(row.front()));
  }

  try {
    const Expected<typename Record::Key> key = key_from_values<typename Record::Key>(row);
    check(row.size() == 1);
    if (key) check(key_from_values<typename Record::Key>(key_to_values(key.value())) == key);
  } catch (const ProgramError&) {
    check(row.size() != 1);
  }
}

// A value that decodes must come back unchanged through its own encoding, bound.
template <class T>
void fuzz_value(const RowValue& value) {
  const Expected<T> decoded = from_persist_value<T>(value);
  if (decoded) {
    check(from_persist_value<T>(bound(to_persist_value(decoded.value()))) == decoded);
  } else {
    check(!decoded.error().empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Row row = read_row(std::string_view(reinterpret_cast<const char*>(data), size));
  show_row(row);
  for (const RowValue& value : row) {
    fuzz_value<std::string>(value);
    fuzz_value<std::int64_t>(value);
    fuzz_value<bool>(value);
    fuzz_value<UtcTime>(value);
  }
  // The whole row as a record, and as a selected entity ("id" first).
  fuzz_record<User>(row);
  fuzz_record<Payment>(row);
  fuzz_record<SignIn>(row);
  return 0;
}

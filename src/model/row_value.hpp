// RowValue: one value passed to SQLite or read back from a result column.
//
// Encoding produces text, 64-bit integers, booleans and UTC times; reading produces text,
// integers, doubles, byte strings and null by the column's storage class. Booleans bind as
// 1/0 and times as their stored text (see the database module).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "model/time.hpp"

namespace model {

struct Null {
  friend bool operator==(Null, Null) = default;
};

// Bytes read from a BLOB column.
struct Bytes {
  std::string data;
  friend bool operator==(const Bytes&, const Bytes&) = default;
};

using RowValue = std::variant<std::string, std::int64_t, bool, UtcTime, double, Bytes, Null>;
using Row = std::vector<RowValue>;

}  // namespace model

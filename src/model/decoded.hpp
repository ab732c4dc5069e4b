// Decoded<T>: the result of a conversion that can fail with a text.
//
// Holds either the converted value or the failure text that says why there is none; the
// conversions of row values, records and keys return it instead of throwing. value() and
// failure() require the matching state (std::bad_variant_access otherwise). A plain value,
// copied freely.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace model {

// The failing side of a Decoded<T>: `return DecodeFailure{"Unexpected null"};`.
struct DecodeFailure {
  std::string text;
  friend bool operator==(const DecodeFailure&, const DecodeFailure&) = default;
};

template <class T>
class Decoded {
 public:
  Decoded(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Decoded(DecodeFailure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const std::string& failure() const { return std::get<1>(state_).text; }

  friend bool operator==(const Decoded&, const Decoded&) = default;

 private:
  std::variant<T, DecodeFailure> state_;
};

}  // namespace model

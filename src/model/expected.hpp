// Expected<T, E>: the result of an operation whose failure its caller foresees and handles:
// either the value, or the reason there is none (by default the failure's text).
//
// Failures that end a request are exceptions; this type is for the ones a caller decides
// about: a row value that does not convert, a JSON value that is not a payment, a request body
// that cannot be read, a mail that could not be sent. Build the failing side with
// `Unexpected{reason}`. value() and error() require the matching state
// (std::bad_variant_access otherwise). Expected<void, E> holds no value. A plain value, copied
// freely.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace model {

template <class E>
struct Unexpected {
  E error;
  friend bool operator==(const Unexpected&, const Unexpected&) = default;
};
template <class E>
Unexpected(E) -> Unexpected<E>;

template <class T, class E = std::string>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class G, class = std::enable_if_t<std::is_constructible_v<E, G>>>
  Expected(Unexpected<G> failure) : state_(std::in_place_index<1>, E(std::move(failure.error))) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }
  const E& error() const { return std::get<1>(state_); }

  friend bool operator==(const Expected&, const Expected&) = default;

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  Expected() = default;
  template <class G, class = std::enable_if_t<std::is_constructible_v<E, G>>>
  Expected(Unexpected<G> failure) : error_(E(std::move(failure.error))), failed_(true) {}

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  const E& error() const { return error_; }

  friend bool operator==(const Expected&, const Expected&) = default;

 private:
  E error_{};
  bool failed_ = false;
};

}  // namespace model

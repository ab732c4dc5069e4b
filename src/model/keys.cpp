#include "model/keys.hpp"

#include <cctype>
#include <cmath>

#include <nlohmann/json.hpp>

namespace model {
namespace {

// Decimal digits (at least one, leading zeros allowed) as a 64-bit integer with that sign;
// nullopt for anything else or outside the range.
std::optional<std::int64_t> parse_decimal(std::string_view digits, bool negative) {
  if (digits.empty()) return std::nullopt;
  // Accumulate the magnitude as unsigned so that the smallest value fits.
  constexpr std::uint64_t kMaxMagnitude = std::uint64_t{1} << 63;
  // One more magnitude is allowed below zero: 9223372036854775808 is accepted with a minus sign
  // and refused without one.
  const std::uint64_t limit = negative ? kMaxMagnitude : kMaxMagnitude - 1;
  std::uint64_t magnitude = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so magnitude cannot wrap. For a positive number ending in 8,
    // (9223372036854775807 - 8) / 10 is 922337203685477579, so a magnitude of 922337203685477580
    // is refused; with a last digit of 7 the quotient is 922337203685477580 and it passes.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  // Negating in unsigned arithmetic avoids signed overflow for 2^63, which becomes the smallest
  // 64-bit value.
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// Tokens of the read form: names, "{", "=", "}", "(", ")" and integers, white space between.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : s_(text) {}

  bool symbol(char c) {
    skip_space();
    if (i_ < s_.size() && s_[i_] == c) return ++i_, true;
    return false;
  }
  bool name(std::string_view expected) {
    skip_space();
    std::size_t end = i_;
    while (end < s_.size() && is_name_char(s_[end])) ++end;
    // Compares the whole run of name characters, so a longer name that merely starts with the
    // expected one does not match.
    if (s_.substr(i_, end - i_) != expected) return false;
    i_ = end;
    return true;
  }
  std::optional<std::int64_t> integer() {
    skip_space();
    const bool negative = i_ < s_.size() && s_[i_] == '-';
    // Adds one when there is a minus sign; the digits must follow at once, so "- 5" yields an
    // empty digit run and no value.
    std::size_t end = i_ + negative;
    const std::size_t start = end;
    while (end < s_.size() && std::isdigit(static_cast<unsigned char>(s_[end]))) ++end;
    auto value = parse_decimal(s_.substr(start, end - start), negative);
    if (value) i_ = end;
    return value;
  }
  bool at_end() {
    skip_space();
    return i_ == s_.size();
  }

  // Any number of "(" before a form and as many ")" after it.
  template <class Inner>
  auto parenthesised(Inner inner) -> decltype(inner()) {
    // Each opening parenthesis recurses once and its closing one is required on the way out:
    // "((5))" gives 5, "((5)" gives nothing.
    if (symbol('(')) {
      auto value = parenthesised(inner);
      if (!value || !symbol(')')) return std::nullopt;
      return value;
    }
    return inner();
  }

 private:
  static bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '\'';
  }
  void skip_space() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// Name "{" field "=" value "}", the value read by `read_value`.
template <class Read>
auto record_of_one(Lexer& lex, KeyNames names, Read read_value) -> decltype(read_value()) {
  if (!lex.name(names.constructor) || !lex.symbol('{') || !lex.name(names.field) ||
      !lex.symbol('=')) {
    return std::nullopt;
  }
  auto value = read_value();
  if (!value || !lex.symbol('}')) return std::nullopt;
  return value;
}

std::optional<std::int64_t> read_key_value(std::string_view text, KeyNames names) {
  Lexer lex(text);
  const auto integer = [&] { return lex.parenthesised([&] { return lex.integer(); }); };
  const auto backend = [&] {
    return lex.parenthesised([&] {
      return record_of_one(lex, {"SqlBackendKey", "unSqlBackendKey"}, integer);
    });
  };
  auto value = lex.parenthesised([&] { return record_of_one(lex, names, backend); });
  if (!value || !lex.at_end()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> from_path_piece(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    // Only one sign is taken off; in "+-5" the remaining minus is not a digit and the text is
    // refused.
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  return parse_decimal(text, negative);
}

const char* json_kind(const nlohmann::json& json) {
  switch (json.type()) {
    case nlohmann::json::value_t::object:
      return "Object";
    case nlohmann::json::value_t::array:
      return "Array";
    case nlohmann::json::value_t::string:
      return "String";
    case nlohmann::json::value_t::boolean:
      return "Boolean";
    case nlohmann::json::value_t::null:
      return "Null";
    default:
      return "Binary";  // binary and discarded values never come from parsed text
  }
}

Expected<std::int64_t> from_json(const nlohmann::json& json) {
  using value_t = nlohmann::json::value_t;
  if (json.type() == value_t::number_integer) return json.get<std::int64_t>();
  if (json.type() == value_t::number_unsigned) {
    const auto n = json.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(n);
  } else if (json.type() == value_t::number_float) {
    const double floor = std::floor(json.get<double>());
    if (floor >= -9223372036854775808.0 && floor < 9223372036854775808.0) {
      return static_cast<std::int64_t>(floor);
    }
  } else {
    return Unexpected{std::string("when expecting a Int64, encountered ") + json_kind(json) +
                      " instead"};
  }
  return Unexpected{"Int64 out of range: " + json.dump()};
}

}  // namespace

template <EntityKey K>
std::optional<K> read_key(std::string_view text) {
  if (auto value = read_key_value(text, key_names(K{}))) return K{*value};
  return std::nullopt;
}

template <EntityKey K>
std::string key_to_path_piece(K key) {
  return std::to_string(key.value);
}

template <EntityKey K>
std::optional<K> key_from_path_piece(std::string_view text) {
  if (auto value = from_path_piece(text)) return K{*value};
  return std::nullopt;
}

template <EntityKey K>
nlohmann::json key_to_json(K key) {
  return key.value;
}

template <EntityKey K>
Expected<K> key_from_json(const nlohmann::json& json) {
  auto value = from_json(json);
  if (!value) return Unexpected{value.error()};
  return K{value.value()};
}

#define TABULO_KEY_CONVERSIONS(K)                                     \
  template std::optional<K> read_key<K>(std::string_view);            \
  template std::string key_to_path_piece<K>(K);                       \
  template std::optional<K> key_from_path_piece<K>(std::string_view); \
  template nlohmann::json key_to_json<K>(K);                          \
  template Expected<K> key_from_json<K>(const nlohmann::json&);
TABULO_KEY_CONVERSIONS(UserId)
TABULO_KEY_CONVERSIONS(PaymentId)
TABULO_KEY_CONVERSIONS(SignInId)
#undef TABULO_KEY_CONVERSIONS

}  // namespace model

// Conversions of the key types UserId, PaymentId and SignInId to and from text and JSON.
//
// A key wraps the 64-bit integer of its row's "id" column; keys of different entities are
// different types. This module gives making and taking apart, the read form (the inverse of
// the textual form in model/show.hpp), the path piece and JSON. Row values are in
// model/row_codec.hpp. The readers return nullopt for any text they do not accept; the JSON
// reader returns a failure text. Nothing throws; everything is pure.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "model/entities.hpp"
#include "model/expected.hpp"

namespace model {

template <class K>
concept EntityKey =
    std::same_as<K, UserId> || std::same_as<K, PaymentId> || std::same_as<K, SignInId>;

// The names in a key's textual form: "UserKey {unUserKey = SqlBackendKey {...}}".
struct KeyNames {
  std::string_view constructor;
  std::string_view field;
};
constexpr KeyNames key_names(UserId) { return {"UserKey", "unUserKey"}; }
constexpr KeyNames key_names(PaymentId) { return {"PaymentKey", "unPaymentKey"}; }
constexpr KeyNames key_names(SignInId) { return {"SignInKey", "unSignInKey"}; }

// Reads the textual form. White space may stand between tokens and around the whole; the
// whole, the back-end key and the integer may each be enclosed in any number of parentheses;
// the integer is decimal with an optional "-" directly before its digits. An integer outside
// the 64-bit range gives no key.
template <EntityKey K>
std::optional<K> read_key(std::string_view text);

// "42", "-5".
template <EntityKey K>
std::string key_to_path_piece(K key);
// The whole text an optional "+" or "-" and one or more ASCII digits (leading zeros allowed),
// within the 64-bit range; anything else gives no key.
template <EntityKey K>
std::optional<K> key_from_path_piece(std::string_view text);

// The JSON number of the integer.
template <EntityKey K>
nlohmann::json key_to_json(K key);
// A number gives the key of its floor. Any other value fails with "when expecting a Int64,
// encountered String instead" (Object, Array, String, Boolean, Null); a number whose floor
// lies outside the 64-bit range fails with "Int64 out of range: " + the number's JSON text.
template <EntityKey K>
Expected<K> key_from_json(const nlohmann::json& json);

}  // namespace model

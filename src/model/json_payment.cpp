/*
 * Converts payment records to JSON and to record syntax, and decodes parsed JSON back into a
 * record. Decoding runs through a short-lived Decoder: each reader looks its member up, checks the
 * type, and either fills its output or leaves a text in the decoder's error, which parse_json
 * returns in place of a record. Encoding has no failure path and leaves escaping to the builders.
 */
#include "model/json_payment.hpp"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "model/json.hpp"
#include "model/textual.hpp"

namespace model::json {

namespace {

// Integer, unsigned and floating values count as one kind, because the error texts speak of JSON
// types and not of storage types.
const char* kind_name(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: return "Object";
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::binary: return "Array";
    case nlohmann::json::value_t::string: return "String";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return "Number";
    case nlohmann::json::value_t::boolean: return "Boolean";
    default: return "Null";
  }
}

std::string mismatch(const char* expected, const nlohmann::json& value) {
  return std::string("when expecting a ") + expected + ", encountered " + kind_name(value) +
         " instead";
}

// The largest 64-bit integer not greater than the number; nullopt when there is none.
std::optional<std::int64_t> floored_int(const nlohmann::json& number) {
  // The library's is_number_integer() is also true for unsigned values, so they are excluded here
  // and range-checked below.
  if (number.is_number_integer() && !number.is_number_unsigned()) {
    return number.get<std::int64_t>();
  }
  if (number.is_number_unsigned()) {
    auto value = number.get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
  }
  // Floor rounds toward minus infinity: 2.7 gives 2 and -0.5 gives -1.
  double floored = std::floor(number.get<double>());
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // The limit 2^63 is itself out of range while -2^63 is in it, hence the uneven comparison; it
  // must come before the cast, which is undefined for a value that does not fit.
  if (!(floored >= -kLimit && floored < kLimit)) return std::nullopt;  // also NaN
  return static_cast<std::int64_t>(floored);
}

// Reads the members of one object: each reader returns false and sets `error` when the
// member is missing or does not decode.
class Decoder {
 public:
  // Keeps only a reference, so the object must outlive the decoder.
  explicit Decoder(const nlohmann::json& object) : object_(object) {}

  // The returned pointer refers into the decoded object; null means the member is missing and
  // error is already set.
  const nlohmann::json* member(const char* key) {
    auto it = object_.find(key);
    if (it == object_.end()) {
      error = std::string("The key \"") + key + "\" was not found";
      return nullptr;
    }
    return &*it;
  }

  bool text(const char* key, std::string& out) {
    const nlohmann::json* value = member(key);
    if (!value) return false;
    if (!value->is_string()) return fail(mismatch("Text", *value));
    out = value->get<std::string>();
    return true;
  }

  bool time(const char* key, UtcTime& out) {
    const nlohmann::json* value = member(key);
    if (!value) return false;
    if (!value->is_string()) return fail(mismatch("UTCTime", *value));
    auto parsed = parse_iso_z(value->get_ref<const std::string&>());
    if (!parsed) return fail("could not parse ISO-8601 date");
    out = *parsed;
    return true;
  }

  bool integer(const char* key, std::int64_t& out) {
    const nlohmann::json* value = member(key);
    if (!value) return false;
    if (!value->is_number()) return fail(mismatch("Int", *value));
    auto floored = floored_int(*value);
    if (!floored) return fail("the number is outside the Int range");
    out = *floored;
    return true;
  }

  std::string error;

 private:
  bool fail(std::string text) {
    error = std::move(text);
    return false;
  }

  const nlohmann::json& object_;
};

}  // namespace

std::string to_json(const Payment& payment) {
  return JsonObject()
      .integer("cost", payment.cost)
      .string("userName", payment.user_name)
      .string("creation", format_json(payment.creation))
      .string("name", payment.name)
      .str();
}

std::string to_json(const std::vector<Payment>& payments) {
  JsonArray array;
  for (const Payment& payment : payments) array.add(to_json(payment));
  return array.str();
}

std::variant<Payment, std::string> parse_json(const nlohmann::json& value) {
  if (!value.is_object()) return mismatch("record (:*:)", value);
  Decoder decoder(value);
  Payment payment;
  // The && chain stops at the first failing reader, so error holds that reader's text and the
  // later members are not looked at. Reordering the calls changes which failure is reported.
  if (decoder.time("creation", payment.creation) && decoder.text("name", payment.name) &&
      decoder.integer("cost", payment.cost) && decoder.text("userName", payment.user_name)) {
    return payment;
  }
  return decoder.error;
}

std::string show(const Payment& payment) {
  return RecordForm("Payment")
      .field("creation", show_time(payment.creation))
      .field("name", quote(payment.name))
      .field("cost", show_int(payment.cost))
      .field("userName", quote(payment.user_name))
      .str();
}

}  // namespace model::json

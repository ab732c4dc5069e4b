#include "model/json_payment.hpp"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "model/json.hpp"
#include "model/textual.hpp"

namespace model::json {

namespace {

const char* kind_name(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object:
      return "Object";
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::binary:
      return "Array";
    case nlohmann::json::value_t::string:
      return "String";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return "Number";
    case nlohmann::json::value_t::boolean:
      return "Boolean";
    default:
      return "Null";
  }
}

std::string mismatch(const char* expected, const nlohmann::json& value) {
  return std::string("when expecting a ") + expected + ", encountered " + kind_name(value) +
         " instead";
}

// The largest 64-bit integer not greater than the number; nullopt when there is none.
std::optional<std::int64_t> floored_int(const nlohmann::json& number) {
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
  double floored = std::floor(number.get<double>());
  constexpr double kLimit = 9223372036854775808.0;                     // 2^63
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

// Appends the object of one record. A list of thousands is written straight into one text,
// with no text of its own per object.
void append_object(std::string& out, const Payment& payment) {
  out += R"({"cost":)";
  out += std::to_string(payment.cost);
  out += R"(,"userName":)";
  append_json_string(out, payment.user_name);
  // Digits, "-", ":", "T", "." and "Z" only: nothing to escape.
  out += R"(,"creation":")";
  out += format_json(payment.creation);
  out += R"(","name":)";
  append_json_string(out, payment.name);
  out += '}';
}

}  // namespace

std::string to_json(const Payment& payment) {
  std::string out;
  append_object(out, payment);
  return out;
}

std::string to_json(const std::vector<Payment>& payments) {
  // Room for the whole text unless names need escapes, so that a long list is not copied
  // while it grows: each object takes 81 bytes besides the cost (at most 20) and the names.
  std::size_t size = 2;
  for (const Payment& payment : payments)
    size += 101 + payment.name.size() + payment.user_name.size();
  std::string out;
  out.reserve(size);
  out += '[';
  for (const Payment& payment : payments) {
    if (out.size() > 1) out += ',';
    append_object(out, payment);
  }
  out += ']';
  return out;
}

Expected<Payment> parse_json(const nlohmann::json& value) {
  if (!value.is_object()) return Unexpected{mismatch("record (:*:)", value)};
  Decoder decoder(value);
  Payment payment;
  if (decoder.time("creation", payment.creation) && decoder.text("name", payment.name) &&
      decoder.integer("cost", payment.cost) && decoder.text("userName", payment.user_name)) {
    return payment;
  }
  return Unexpected{decoder.error};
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

// Json payment: the record in which one stored payment, with its payer's name, is handed to the
// browser client, with its JSON object, the JSON array of such records, a decoder for the same
// object and its textual form in record syntax.
//
// The object's members are written in the order "cost", "userName", "creation", "name";
// "creation" is the 33-character text "2015-08-01T12:34:56.123456000000Z". Encoding and the
// textual form cannot fail. parse_json() reports the first failing check as an error text and
// never throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/expected.hpp"
#include "model/time.hpp"

namespace model::json {

struct Payment {
  UtcTime creation;
  std::string name;
  std::int64_t cost = 0;
  std::string user_name;
};

std::string to_json(const Payment& payment);
// "[" + the objects in list order joined by "," + "]"; "[]" for none.
std::string to_json(const std::vector<Payment>& payments);

// Decodes an object as to_json() writes it: members found by name, others ignored; "creation"
// in the form "%FT%T%QZ" with white space around it allowed; a fractional "cost" floored.
// Checks run in the order object, "creation", "name", "cost", "userName"; the first to fail
// gives the text, e.g. `The key "name" was not found` or
// "when expecting a Int, encountered String instead".
Expected<Payment> parse_json(const nlohmann::json& value);

// Payment {creation = <UTC time>, name = <quoted>, cost = <integer>, userName = <quoted>}
std::string show(const Payment& payment);

}  // namespace model::json

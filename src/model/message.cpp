/*
 * Encodes a message as a JSON object with one member.
 */
#include "model/message.hpp"

#include "model/json.hpp"

namespace model {

std::string to_json(const Message& message) {
  return JsonObject().string("message", message.message).str();
}

}  // namespace model

// Message: the envelope of a short text sent to the browser client as JSON (notices, errors,
// the signed-in user's name). A plain value; encoding cannot fail.
#pragma once

#include <string>

namespace model {

struct Message {
  std::string message;
};

// {"message":<the text as a JSON string>}
std::string to_json(const Message& message);

}  // namespace model

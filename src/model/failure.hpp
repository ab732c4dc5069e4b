// The family of failures the system raises, each carrying the exact text it shows.
//
// Every failure is a std::exception whose what() is its text: the request action turns a
// failure inside an outside step into the 500 error page with that text, and main() prints it
// when start-up fails. Storage code raises these and catches nothing.
#pragma once

#include <stdexcept>
#include <string>

namespace model {

// Base of the system's own failures.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A state the code cannot reach with the schema it created: a key that cannot be made, a key
// list of the wrong length, a unique-key operation on an entity that has none. Text alone.
class ProgramError : public Failure {
 public:
  using Failure::Failure;
};

// A selected row that cannot be decoded. Its text is "MarshalError " + the quoted failure.
class MarshalError : public Failure {
 public:
  explicit MarshalError(const std::string& failure_text);
  const std::string& failure_text() const { return failure_text_; }

 private:
  std::string failure_text_;
};

}  // namespace model

// Json: the writer of the compact JSON text of every JSON reply.
//
// Strings escape the double quote, the backslash, "\n", "\r" and "\t" with two characters and
// every other character below U+0020 as "\u00xx" (lower-case hex); everything else, the solidus,
// U+007F, U+2028 and all non-ASCII characters included, is written as its UTF-8 bytes. The
// input is taken as UTF-8: a byte that is not part of a well-formed sequence is written as
// U+FFFD, so the output is always valid UTF-8. Integers are plain decimal. No white space is
// written outside strings. Nothing here can fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace model {

// The JSON string of a text, with its double quotes.
std::string json_string(std::string_view utf8);
void append_json_string(std::string& out, std::string_view utf8);

// Builds one object, its members written in the order they are added.
class JsonObject {
 public:
  JsonObject& string(std::string_view key, std::string_view utf8);
  JsonObject& integer(std::string_view key, std::int64_t value);
  std::string str() const { return text_ + "}"; }

 private:
  void key(std::string_view key);
  std::string text_ = "{";
};

// Builds one array from values already written as JSON, in the order they are added.
class JsonArray {
 public:
  JsonArray& add(std::string_view json);
  std::string str() const { return text_ + "]"; }

 private:
  std::string text_ = "[";
};

}  // namespace model

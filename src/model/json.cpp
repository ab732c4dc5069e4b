/*
 * Writes JSON by appending to one string. Both builders start text_ with the opening bracket and
 * let str() add the closing one, so a length above one means a member is already there and a comma
 * is due. Keys and text values pass through append_json_string, while array elements arrive
 * already encoded.
 */
#include "model/json.hpp"

#include "model/utf8.hpp"

namespace model {

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      std::size_t start = i;
      if (utf8::next(s, i)) {
        out.append(s.substr(start, i - start));
      } else {
        utf8::append(out, utf8::kReplacement);
        ++i;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          // The code is below 0x20, so two hex digits after the zeros suffice: 0x1F splits into 1
          // and f.
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

std::string json_string(std::string_view utf8) {
  std::string out;
  append_json_string(out, utf8);
  return out;
}

void JsonObject::key(std::string_view key) {
  if (text_.size() > 1) text_ += ',';
  append_json_string(text_, key);
  text_ += ':';
}

JsonObject& JsonObject::string(std::string_view key, std::string_view utf8) {
  this->key(key);
  append_json_string(text_, utf8);
  return *this;
}

JsonObject& JsonObject::integer(std::string_view key, std::int64_t value) {
  this->key(key);
  text_ += std::to_string(value);
  return *this;
}

JsonArray& JsonArray::add(std::string_view json) {
  if (text_.size() > 1) text_ += ',';
  // Inserted unescaped, so the argument must be one complete JSON value.
  text_ += json;
  return *this;
}

}  // namespace model

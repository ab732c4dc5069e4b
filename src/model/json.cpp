#include "model/json.hpp"

#include <array>

#include "model/utf8.hpp"

namespace model {

namespace {

// The bytes written as they are without a look at their neighbours: printable ASCII except the
// double quote and the backslash.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t kept = 0;  // s[kept, i) is written as it is and not yet copied
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && kPlain[static_cast<unsigned char>(s[i])]) ++i;
    if (i == s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t at = i;
    if (c >= 0x80 && utf8::next(s, i)) continue;
    out.append(s.substr(kept, at - kept));
    i = kept = at + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c >= 0x80) {
          utf8::append(out, utf8::kReplacement);
        } else {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        }
    }
  }
  out.append(s.substr(kept));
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

}  // namespace model

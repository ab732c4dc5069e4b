/*
 * Writes values as record-syntax text: strings are escaped, numbers and lists get their forms, and
 * RecordForm joins forms the caller has already written. quote walks its input with utf8::next, so
 * a malformed byte ends up as an escape, not an error. Only RecordForm holds text between calls.
 */
#include "model/textual.hpp"

#include "model/utf8.hpp"

namespace model {
namespace {

// Indexed by the character code, so the order matters: code 7 gives \a and code 14 gives \SO.
constexpr const char* kControlNames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "a",
                                           "b",   "t",   "n",   "v",   "f",   "r",   "SO",  "SI",
                                           "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                           "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

}  // namespace

std::string quote(std::string_view s) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c;
    if (auto decoded = utf8::next(s, i)) {
      c = *decoded;
    } else {
      // A failed decode leaves i where it was, so the step below keeps the loop moving; the bad
      // byte is written as \65533.
      c = utf8::kReplacement;
      ++i;
    }
    // What the next character is decides whether "\&" separates an escape from it.
    std::size_t j = i;
    auto following = utf8::next(s, j);
    if (c == '"') {
      out += "\\\"";
    } else if (c > 0x7F) {
      out += '\\';
      out += std::to_string(static_cast<std::uint32_t>(c));
      // Decimal escapes have no fixed width, so a digit straight after one would read as part of
      // the number. A malformed next byte needs no separator, as its own escape starts with a
      // backslash.
      if (following && *following >= '0' && *following <= '9') out += "\\&";
    } else if (c == 0x7F) {
      out += "\\DEL";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20) {
      out += static_cast<char>(c);
    } else {
      out += '\\';
      out += kControlNames[c];
      // Without the separator, code 14 followed by H would read as \SOH, which is code 1.
      if (c == 0x0E && following && *following == 'H') out += "\\&";
    }
  }
  out += '"';
  return out;
}

std::string show_int(std::int64_t v) { return std::to_string(v); }

std::string show_int_arg(std::int64_t v) {
  if (v >= 0) return std::to_string(v);
  // Appended: g++ 12 warns falsely (-Wrestrict) on `"(" + text`.
  std::string text = "(";
  text += std::to_string(v);
  text += ')';
  return text;
}

std::string show_list(const std::vector<std::string>& forms) {
  std::string out = "[";
  for (std::size_t k = 0; k < forms.size(); ++k) {
    if (k) out += ',';
    out += forms[k];
  }
  out += ']';
  return out;
}

RecordForm::RecordForm(std::string_view constructor) : text_(constructor) { text_ += " {"; }

RecordForm& RecordForm::field(std::string_view name, std::string_view form) {
  if (!first_) text_ += ", ";
  first_ = false;
  text_ += name;
  text_ += " = ";
  text_ += form;
  return *this;
}

}  // namespace model

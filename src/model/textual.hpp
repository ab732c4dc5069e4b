// Textual forms: the record-syntax text in which the system writes its values.
//
// Used by the body of GET "/users", by the failure texts of the storage layer and by the mail
// failure line. Every form is printable ASCII; nothing here can fail. Texts are taken as UTF-8
// (an invalid byte counts as U+FFFD).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/time.hpp"

namespace model {

// The quoted form: "Zo\235", "a\"b", "\SO\&H", "\233\&1".
std::string quote(std::string_view utf8);

// Integers in the plain context ("-5") and in the argument context ("(-5)").
std::string show_int(std::int64_t v);
std::string show_int_arg(std::int64_t v);

inline std::string show_bool(bool b) { return b ? "True" : "False"; }
inline std::string show_time(const UtcTime& t) { return format_textual(t); }

// "[" + forms joined by "," + "]".
std::string show_list(const std::vector<std::string>& forms);

// Builds "Name {field = value, other = value}" from forms already written.
class RecordForm {
 public:
  explicit RecordForm(std::string_view constructor);
  RecordForm& field(std::string_view name, std::string_view form);
  std::string str() const { return text_ + "}"; }

 private:
  std::string text_;
  bool first_ = true;
};

}  // namespace model

// Fuzzes the e-mail address syntax check with arbitrary bytes.
//
// Besides crashes and sanitizer reports, it checks what every accepted address must be: well-
// formed UTF-8 holding an "@", and still accepted with a blank added before or after it (folding
// white space is allowed around the local part and the domain).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/email_address.hpp"
#include "check.hpp"
#include "model/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!app::is_valid_email(text)) return 0;
  fuzz::check(model::utf8::is_valid(text) && text.find('@') != std::string_view::npos);
  fuzz::check(app::is_valid_email(" " + std::string(text)));
  fuzz::check(app::is_valid_email(std::string(text) + " "));
  return 0;
}

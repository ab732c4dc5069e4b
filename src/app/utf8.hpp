// Strict UTF-8 decoding for the web application: text that came from outside the process and
// must be valid UTF-8 before it is used (form body fields, request headers).
//
// The byte-level helpers live in model/utf8.hpp; this module adds the failure that strict
// decoding raises, whose what() names the first invalid byte and its offset.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace app {

// Raised when text that must be UTF-8 is not.
class Utf8Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Returns when `text` is well-formed UTF-8; throws Utf8Error otherwise.
void require_utf8(std::string_view text);

}  // namespace app

// Quoted-printable encoding of a mail body, with CR LF line breaks.
//
// The encoding escapes every byte outside the printable ASCII range, and also "." and "=", as
// "=XX" (uppercase hexadecimal); drops CR; turns LF into a CR LF hard line break; writes space and
// tab as they are, except as the very last byte of the body, where they become "=20" and "=09".
// Lines hold at most 75 characters before a soft line break ("=" CR LF); an escape is never
// split, and a body whose last line reaches 75 characters ends with a soft line break.
//
// A pure function of its argument; it cannot fail.
#pragma once

#include <string>
#include <string_view>

namespace app {

// Encodes the bytes of `body` (any bytes; UTF-8 in practice).
std::string encode_quoted_printable(std::string_view body);

}  // namespace app

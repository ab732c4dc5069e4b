// Undoes the quoted-printable transfer encoding of mail text in tests: "=" CR LF soft line
// breaks are removed and "=XX" escapes become their bytes; everything else is kept.
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

std::string decode_quoted_printable(std::string_view text);

}  // namespace testing_support

// Small text helpers of the HTTP layer, also used by the application: the case-insensitive
// comparison by which header names compare, blank trimming, and percent-decoding.
#pragma once

#include <string>
#include <string_view>

namespace http {

// ASCII case-insensitive equality, as header and header-parameter names compare.
bool equals_ignoring_case(std::string_view a, std::string_view b);

// The text without leading and trailing blanks and tabs.
std::string_view trim_blanks(std::string_view text);

// "%" and two hexadecimal digits give that byte; any other "%" stays. With plus_is_blank,
// "+" gives a blank (form and query text); otherwise it stays (path segments).
std::string percent_decode(std::string_view text, bool plus_is_blank);

// The value of a hexadecimal digit, or -1.
int hex_digit_value(char c);

}  // namespace http

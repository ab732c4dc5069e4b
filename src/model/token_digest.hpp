// The stored form of a sign-in token: its SHA-256 digest as 64 lower-case hexadecimal digits.
//
// Unsalted and unkeyed, so equal tokens give equal digests and a row is found by equality. The
// text is hashed exactly as given (no trimming, no case folding). Throws model::Failure only
// when the digest cannot be computed.
#pragma once

#include <string>
#include <string_view>

namespace model {

std::string token_digest(std::string_view token);

}  // namespace model

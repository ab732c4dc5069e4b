// The database actions on sign-in tokens: create one for a login, find the row of a token,
// mark a row used.
//
// The table never holds a token itself, only its digest (token_digest), so a token is found by
// the digest of the text exactly as received; the signInToken field read back holds that
// digest. Whether a token is used or expired is for the caller to judge. Each action takes the
// Connection of the database action it runs in; failures (DatabaseError, MarshalError, a random
// source that fails) are not caught here.
#pragma once

#include <optional>
#include <string>

#include "model/database.hpp"
#include "model/entities.hpp"

namespace model {

// Reads the clock, draws a new token, stores an unused row for `login` holding the token's
// digest, and returns the token itself.
std::string create_sign_in_token(Connection& connection, const std::string& login);

// The row whose stored digest equals the digest of `token`, used or not, or nothing.
std::optional<Entity<SignIn>> get_sign_in_token(Connection& connection, const std::string& token);

// Marks the row with that key used; an unknown key or a used row changes nothing.
void sign_in_token_to_used(Connection& connection, SignInId key);

}  // namespace model

/*
 * Issues sign-in tokens and looks them up, passing each token through token_digest both when
 * storing and when searching, so the two sides must keep using the same digest.
 */
#include "model/sign_in.hpp"

#include "model/statements.hpp"
#include "model/token_digest.hpp"
#include "model/uuid.hpp"

namespace model {

std::string create_sign_in_token(Connection& connection, const std::string& login) {
  const UtcTime creation = now_utc();
  std::string token = generate_uuid();
  insert_entity(connection, SignIn{token_digest(token), creation, login, false});
  // The caller gets the only copy; the row cannot give it back.
  return token;
}

std::optional<Entity<SignIn>> get_sign_in_token(Connection& connection, const std::string& token) {
  return select_first<SignIn>(connection, {equals(fields::SignInToken, token_digest(token))});
}

void sign_in_token_to_used(Connection& connection, SignInId key) {
  update_by_key(connection, sign_in_def(), {assign(fields::SignInIsUsed, true)},
                key_to_values(key));
}

}  // namespace model

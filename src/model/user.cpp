/*
 * Expresses each user action as one call to the generic statement helpers; lookup and deletion
 * share the same address condition, so they match the same rows.
 */
#include "model/user.hpp"

#include "model/statements.hpp"

namespace model {

UserId create_user(Connection& connection, const std::string& email, const std::string& name) {
  return insert_entity(connection, User{now_utc(), email, name});
}

std::optional<Entity<User>> get_user(Connection& connection, const std::string& email) {
  return select_first<User>(connection, {equals(fields::UserEmail, email)});
}

void delete_user(Connection& connection, const std::string& email) {
  delete_where(connection, user_def(), {equals(fields::UserEmail, email)});
}

std::vector<User> get_users(Connection& connection) {
  std::vector<User> users;
  // Moves each record out instead of copying its strings; the keys are dropped and the query's
  // order is kept.
  for (Entity<User>& entity :
       select_entities<User>(connection, {}, {descending(fields::UserCreation)})) {
    users.push_back(std::move(entity.record));
  }
  return users;
}

bool has_users(Connection& connection) {
  return !select_rows(connection, user_def(), {}, {}, 1).empty();
}

}  // namespace model

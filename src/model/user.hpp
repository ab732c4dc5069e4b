// The database actions on stored users: create, find by address, delete by address, list.
//
// Each takes the Connection of the database action it runs in (callers run it through run_db)
// and returns a plain value the caller owns. Addresses are compared byte for byte: no trimming,
// no case folding. Failures (DatabaseError, e.g. ErrorConstraint for an address already
// stored; MarshalError for a row that does not decode) are not caught here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/database.hpp"
#include "model/entities.hpp"

namespace model {

// Stores a user created now (the clock is read inside the action) and returns its new key.
UserId create_user(Connection& connection, const std::string& email, const std::string& name);

// The user whose address equals `email`, or nothing.
std::optional<Entity<User>> get_user(Connection& connection, const std::string& email);

// Deletes the user whose address equals `email`, if any. The user's payments and sign-in rows
// stay stored.
void delete_user(Connection& connection, const std::string& email);

// Every user, newest first (by the stored creation text).
std::vector<User> get_users(Connection& connection);

// Whether any user is stored (one row asked for).
bool has_users(Connection& connection);

}  // namespace model

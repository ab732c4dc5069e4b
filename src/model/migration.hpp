// The schema migration run once at start-up: brings the tables "user", "payment" and "sign_in"
// up to their current definition texts.
//
// A table that is missing is created; one whose stored CREATE text equals the current text is
// left alone; any other is rebuilt through a temporary backup table, keeping its rows and ids.
// A rebuild that would lose a stored column, or whose columns are stored in another order, is
// unsafe: the whole migration is then refused and nothing runs. All reading happens before the
// first statement runs, and everything runs in one database action, so a failing statement
// leaves the database as it was. Tables of other names are never read or changed.
#pragma once

#include <string>
#include <vector>

#include "model/database.hpp"
#include "model/entities.hpp"

namespace model {

struct PlannedStatement {
  std::string sql;
  bool unsafe = false;  // running it would lose stored columns
  friend bool operator==(const PlannedStatement&, const PlannedStatement&) = default;
};
using MigrationPlan = std::vector<PlannedStatement>;

// The plan of one entity, from what the connection has stored. Reads only. Throws
// DatabaseError, or Failure for a stored schema of a shape SQLite never produces.
MigrationPlan migration_plan(Connection& connection, const EntityDef& def);

// The plans of the definition list (User, Payment, SignIn), joined in that order. Reads only.
MigrationPlan migrate_all(Connection& connection);

// Runs migrate_all on `database_path` in one database action and carries out its plan, writing
// "Migrating: " + statement + "\n" to std::cerr before each statement. Throws Failure with the
// "manual intervention required" text (and changes nothing) when a statement is unsafe, and
// DatabaseError when a call into SQLite fails (everything rolled back).
void run_migrations(const std::string& database_path);

}  // namespace model

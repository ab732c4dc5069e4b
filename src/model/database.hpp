// The database action: one connection, one transaction, and the error every SQLite call raises.
//
// run_db(path, action) opens a fresh connection on the file, switches it to write-ahead logging,
// runs `action(Connection&)` between BEGIN and COMMIT and returns what the action returns. Any
// failure of the action rolls the transaction back (a failing ROLLBACK is swallowed so that the
// action's own failure is the one that continues); a failing COMMIT continues as it is. The
// connection is closed in every case. Nothing is caught and nothing is retried: no busy timeout
// is set, so a statement that meets another connection's lock fails at once with "ErrorBusy".
//
// A Connection belongs to one run_db call and one thread. Its statement cache maps the exact
// SQL text to its prepared statement; every statement is finalized when the connection closes.
// Every SQLite call that returns an error code raises DatabaseError.
//
// WriteAheadLogKeeper (write_ahead_log_keeper.hpp) is the one connection that outlives them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/failure.hpp"
#include "model/row_value.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace model {

// The name of an SQLite primary result code: 5 -> "ErrorBusy", 26 -> "ErrorNotAConnection".
std::string database_error_name(int code);

// "SQLite3 returned " + name + " while attempting to perform " + operation + details.
class DatabaseError : public Failure {
 public:
  DatabaseError(int code, std::string operation, std::string details);

  int code() const { return code_; }
  std::string name() const { return database_error_name(code_); }
  const std::string& operation() const { return operation_; }
  const std::string& details() const { return details_; }

 private:
  int code_;
  std::string operation_;
  std::string details_;
};

class Connection {
 public:
  // Opens (creating when missing) the database file and runs "PRAGMA journal_mode=WAL;" once.
  // Throws DatabaseError ("open <quoted path>" or the failing call of the pragma); the handle is
  // released before the throw.
  explicit Connection(const std::string& path);
  // Finalizes the cached statements and closes quietly if close() was not called.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Finalizes every cached statement, then closes; a refused close throws DatabaseError
  // ("close: " + SQLite's message). The connection is unusable afterwards either way.
  void close();

  // Binds `params` to ?1.., steps once (a row it yields is ignored) and always resets.
  // Returns the number of rows changed as SQLite reports it for the connection.
  int execute(const std::string& sql, const Row& params = {});

  // Binds `params`, then steps until done, handing each row to `on_row`, which returns false to
  // stop early. The statement is reset afterwards, also when `on_row` throws.
  void for_each_row(const std::string& sql, const Row& params,
                    const std::function<bool(Row&&)>& on_row);

  // Every row of the query.
  std::vector<Row> query(const std::string& sql, const Row& params = {});

  // The first row of the query, if any; the rest is not stepped to.
  std::optional<Row> first_row(const std::string& sql, const Row& params = {});

  // Makes close() leave the write-ahead log and its index as they are, even when this is the
  // last connection on the file: no checkpoint, no removal. Throws DatabaseError.
  void keep_log_at_close();

  // The texts of the statements prepared on this connection so far, sorted.
  std::vector<std::string> prepared_statements() const;

 private:
  sqlite3_stmt* statement(const std::string& sql);  // from the cache, prepared on first use
  void bind_all(sqlite3_stmt* stmt, const Row& params);
  // The current row into `row`, whose texts keep their storage for the next row.
  void read_row(sqlite3_stmt* stmt, Row& row);
  void finalize_all();

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

class WriteAheadLogKeeper;

// Marks one database action on `database_path` as running, for the WriteAheadLogKeeper held on
// that path if there is one (write_ahead_log_keeper.hpp): it is made before the action opens
// its connection, and lets the keeper check its files first; it ends when the action has
// closed. Throws the keeper's DatabaseError when the keeper cannot be opened anew.
class ActionInProgress {
 public:
  explicit ActionInProgress(const std::string& database_path);
  ~ActionInProgress();
  ActionInProgress(const ActionInProgress&) = delete;
  ActionInProgress& operator=(const ActionInProgress&) = delete;

 private:
  WriteAheadLogKeeper* keeper_;
};

// Runs `action(Connection&)` as one database action on `database_path`; see the file comment.
template <class F>
auto run_db(const std::string& database_path, F action) -> std::invoke_result_t<F&, Connection&> {
  using Result = std::invoke_result_t<F&, Connection&>;
  const ActionInProgress in_progress(database_path);
  Connection connection(database_path);
  connection.execute("BEGIN");
  auto run_action = [&]() -> Result {
    try {
      return action(connection);
    } catch (...) {
      try {
        connection.execute("ROLLBACK");
      } catch (...) {
        // The action's own failure is the one to report.
      }
      throw;
    }
  };
  if constexpr (std::is_void_v<Result>) {
    run_action();
    connection.execute("COMMIT");
    connection.close();
  } else {
    Result result = run_action();
    connection.execute("COMMIT");
    connection.close();
    return result;
  }
}

}  // namespace model

/*
 * Carries SQL and values to SQLite and brings rows back over one connection. execute and
 * for_each_row take a prepared statement from the cache, bind the parameters, step it and reset it
 * on the way out; query and first_row are built on for_each_row. The statements belong to the
 * cache, and finalize_all must release them before the handle can close. A failing prepare, bind
 * or step becomes a DatabaseError that names the operation.
 */
#include "model/database.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <variant>

#include "model/textual.hpp"
#include "model/utf8.hpp"

namespace model {
namespace {

// Indexed by SQLite's primary result code; three names a line.
// clang-format off
constexpr const char* kErrorNames[] = {
    "ErrorOK",          "ErrorError",       "ErrorInternal",
    "ErrorPermission",  "ErrorAbort",       "ErrorBusy",
    "ErrorLocked",      "ErrorNoMemory",    "ErrorReadOnly",
    "ErrorInterrupt",   "ErrorIO",          "ErrorCorrupt",
    "ErrorNotFound",    "ErrorFull",        "ErrorCan'tOpen",
    "ErrorProtocol",    "ErrorEmpty",       "ErrorSchema",
    "ErrorTooBig",      "ErrorConstraint",  "ErrorMismatch",
    "ErrorMisuse",      "ErrorNoLargeFileSupport", "ErrorAuthorization",
    "ErrorFormat",      "ErrorRange",       "ErrorNotAConnection"};
// clang-format on

const std::string kJournalMode = "PRAGMA journal_mode=WAL;";

std::string message_of(sqlite3* db) { return sqlite3_errmsg(db); }

// Resets a statement when the scope ends, however it ends.
class ResetOnExit {
 public:
  explicit ResetOnExit(sqlite3_stmt* stmt) : stmt_(stmt) {}
  // SQLite refuses to bind to a statement that was stepped and not reset, and the cache hands the
  // same statement out again, so a throw must not skip this.
  ~ResetOnExit() { sqlite3_reset(stmt_); }
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;

 private:
  sqlite3_stmt* stmt_;
};

sqlite3_stmt* prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    throw DatabaseError(rc, "prepare " + quote(sql), ": " + message_of(db));
  }
  return stmt;
}

// One step; true when it yielded a row, false when done.
bool step(sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw DatabaseError(rc, "step", ".");
}

// The length argument of a bind call; a value too long for it fails that bind.
int checked_length(std::size_t size, const char* operation) {
  // A plain cast would turn 2147483648 bytes into a negative length, which SQLite takes for text
  // as "up to the first zero byte".
  if (size > static_cast<std::size_t>(INT_MAX)) {
    throw DatabaseError(SQLITE_TOOBIG, operation, ".");
  }
  return static_cast<int>(size);
}

// std::visit picks the overload for the type the value holds. SQLITE_TRANSIENT makes SQLite copy
// texts and blobs at once, which the temporary text made from a UtcTime needs.
void bind_one(sqlite3_stmt* stmt, int index, const RowValue& value) {
  struct Binder {
    sqlite3_stmt* stmt;
    int index;
    void text(const std::string& s) const {
      check(sqlite3_bind_text(stmt, index, s.data(), checked_length(s.size(), "bind text"),
                              SQLITE_TRANSIENT),
            "bind text");
    }
    void int64(std::int64_t v) const { check(sqlite3_bind_int64(stmt, index, v), "bind int64"); }
    void operator()(const std::string& s) const { text(s); }
    void operator()(std::int64_t v) const { int64(v); }
    void operator()(bool b) const { int64(b ? 1 : 0); }
    void operator()(const UtcTime& t) const { text(format_stored(t)); }
    void operator()(double d) const { check(sqlite3_bind_double(stmt, index, d), "bind double"); }
    // An empty string still has a non-null data pointer, so empty Bytes are bound as a zero-length
    // blob, not as NULL.
    void operator()(const Bytes& b) const {
      check(sqlite3_bind_blob(stmt, index, b.data.data(),
                              checked_length(b.data.size(), "bind blob"), SQLITE_TRANSIENT),
            "bind blob");
    }
    void operator()(Null) const { check(sqlite3_bind_null(stmt, index), "bind null"); }
    static void check(int rc, const char* operation) {
      if (rc != SQLITE_OK) throw DatabaseError(rc, operation, ".");
    }
  };
  std::visit(Binder{stmt, index}, value);
}

}  // namespace

std::string database_error_name(int code) {
  if (code >= 0 && code < static_cast<int>(std::size(kErrorNames))) return kErrorNames[code];
  return "Error" + std::to_string(code);
}

// The base is initialized first, so the message is built before operation and details are moved
// from.
DatabaseError::DatabaseError(int code, std::string operation, std::string details)
    : Failure("SQLite3 returned " + database_error_name(code) + " while attempting to perform " +
              operation + details),
      code_(code),
      operation_(std::move(operation)),
      details_(std::move(details)) {}

Connection::Connection(const std::string& path) {
  const int rc = sqlite3_open(path.c_str(), &db_);
  if (rc != SQLITE_OK) {
    sqlite3_close(db_);  // a handle is returned even on failure (null only when out of memory)
    db_ = nullptr;
    throw DatabaseError(rc, "open " + quote(path), ".");
  }
  // The journal mode is switched outside the statement cache and outside any transaction.
  sqlite3_stmt* pragma = nullptr;
  try {
    pragma = prepare(db_, kJournalMode);
    step(pragma);
  } catch (...) {
    sqlite3_finalize(pragma);
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
  sqlite3_reset(pragma);
  sqlite3_finalize(pragma);
}

Connection::~Connection() {
  if (db_ == nullptr) return;
  finalize_all();
  sqlite3_close(db_);
}

void Connection::finalize_all() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  cache_.clear();
}

void Connection::close() {
  finalize_all();
  // db_ is null from here on, so the destructor does nothing after close(), whether that succeeded
  // or threw.
  sqlite3* db = std::exchange(db_, nullptr);
  if (const int rc = sqlite3_close(db); rc != SQLITE_OK) {
    // A refused close leaves the handle open, so its message can still be read, but only before
    // sqlite3_close_v2 gives the handle up.
    DatabaseError error(rc, "close", ": " + message_of(db));
    sqlite3_close_v2(db);  // release the handle once whatever still holds it is gone
    throw error;
  }
}

// The cache keeps ownership: callers reset the statement but must not finalize it. Text that fails
// to prepare throws before it is stored, so a later call prepares it again.
sqlite3_stmt* Connection::statement(const std::string& sql) {
  if (auto found = cache_.find(sql); found != cache_.end()) return found->second;
  sqlite3_stmt* stmt = prepare(db_, sql);
  cache_.emplace(sql, stmt);
  return stmt;
}

void Connection::bind_all(sqlite3_stmt* stmt, const Row& params) {
  for (std::size_t k = 0; k < params.size(); ++k) {
    // SQLite numbers parameters from 1: params[0] goes to ?1.
    bind_one(stmt, static_cast<int>(k + 1), params[k]);
  }
}

void Connection::read_row(sqlite3_stmt* stmt, Row& row) {
  const int count = sqlite3_column_count(stmt);
  row.resize(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    RowValue& value = row[static_cast<std::size_t>(k)];
    switch (sqlite3_column_type(stmt, k)) {
      case SQLITE_INTEGER:
        value = static_cast<std::int64_t>(sqlite3_column_int64(stmt, k));
        break;
      case SQLITE_FLOAT:
        value = sqlite3_column_double(stmt, k);
        break;
      case SQLITE_TEXT: {
        // The text ends at its first zero byte, as the zero-terminated string does.
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, k));
        // A string left from the previous row is cleared and refilled, which keeps its storage; a
        // value of another type is replaced by a new string.
        std::string* out = std::get_if<std::string>(&value);
        if (out == nullptr) out = &value.emplace<std::string>();
        out->clear();
        utf8::append_sanitized(*out, text ? std::string_view(text) : std::string_view());
        break;
      }
      case SQLITE_BLOB: {
        const int size = sqlite3_column_bytes(stmt, k);
        const char* data = static_cast<const char*>(sqlite3_column_blob(stmt, k));
        value = Bytes{data ? std::string(data, static_cast<std::size_t>(size)) : ""};
        break;
      }
      default:
        value = Null{};
        break;
    }
  }
}

int Connection::execute(const std::string& sql, const Row& params) {
  sqlite3_stmt* stmt = statement(sql);
  ResetOnExit reset(stmt);
  bind_all(stmt, params);
  step(stmt);
  // SQLite counts for the latest INSERT, UPDATE or DELETE, so after BEGIN or COMMIT the number is
  // left over from an earlier statement.
  return sqlite3_changes(db_);
}

// on_row must not run the same SQL text on this connection: it would get this very statement back,
// halfway through its rows.
void Connection::for_each_row(const std::string& sql, const Row& params,
                              const std::function<bool(Row&&)>& on_row) {
  sqlite3_stmt* stmt = statement(sql);
  ResetOnExit reset(stmt);
  bind_all(stmt, params);
  // One row is refilled for every step, so that its texts are not allocated anew each time;
  // a consumer that moves the row away leaves an empty one to refill.
  Row row;
  while (step(stmt)) {
    read_row(stmt, row);
    if (!on_row(std::move(row))) break;
  }
}

std::vector<Row> Connection::query(const std::string& sql, const Row& params) {
  std::vector<Row> rows;
  for_each_row(sql, params, [&rows](Row&& row) {
    rows.push_back(std::move(row));
    return true;
  });
  return rows;
}

std::optional<Row> Connection::first_row(const std::string& sql, const Row& params) {
  std::optional<Row> first;
  for_each_row(sql, params, [&first](Row&& row) {
    first = std::move(row);
    // Ends the stepping after one row; when there is no row, the callback does not run and first
    // stays empty.
    return false;
  });
  return first;
}

// The setting is made on the open handle, so it has to come before close().
void Connection::keep_log_at_close() {
  const int rc = sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  if (rc != SQLITE_OK) throw DatabaseError(rc, "db_config", ": " + message_of(db_));
}

std::vector<std::string> Connection::prepared_statements() const {
  std::vector<std::string> texts;
  for (const auto& entry : cache_) texts.push_back(entry.first);
  // The cache is unordered, so sorting is what gives callers a stable order.
  std::sort(texts.begin(), texts.end());
  return texts;
}

}  // namespace model

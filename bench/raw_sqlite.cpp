// raw_sqlite DATABASE WORK SECONDS LOGIN each|held: repeats the database work of one route
// straight through the SQLite C API for about SECONDS seconds and prints the rate, in actions
// per second, as one number on standard output.
//
// Each database action is done as the server does it: open, "PRAGMA journal_mode=WAL;",
// BEGIN, the route's statements (prepared on that connection and finalized), COMMIT, close. A
// signed-in route does two such actions, the login lookup and then its own, and both count as
// one action of the route:
//   user      the login lookup alone (GET /userName)
//   payments  the login lookup, then every payment joined with its payer, each column read
//   add       the login lookup, then one payment of that user inserted and its key read back
// With "each", the actions are all there is: every close is the last one on the file, so it
// checkpoints the write-ahead log and deletes it, and the next open creates it anew. With
// "held", one more connection is opened first (open, the journal mode, one read) and stays idle
// until the end, as the server holds one: no action's close is then the last.
// Any SQLite failure ends the program with status 1 and SQLite's message on standard error.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

const char* const kUserSql =
    R"(SELECT "id", "creation", "email", "name" FROM "user" WHERE ("email"=?) LIMIT 1)";
const char* const kPaymentsSql =
    R"(SELECT "payment"."id", "payment"."user_id", "payment"."creation", "payment"."name", "payment"."cost", "user"."id", "user"."creation", "user"."email", "user"."name")"
    "\n"
    R"(FROM "payment" INNER JOIN "user" ON "payment"."user_id" = "user"."id")"
    "\n";
const char* const kInsertSql =
    R"(INSERT INTO "payment"("user_id","creation","name","cost") VALUES(?,?,?,?))";
const char* const kKeySql = R"(SELECT "id" FROM "payment" WHERE _ROWID_=last_insert_rowid())";

// Accumulates what the queries read, so that no read can be left out by the compiler.
std::uint64_t g_sink = 0;

[[noreturn]] void fail(sqlite3* db, const char* what) {
  throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// A prepared statement, finalized when it goes out of scope.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail(db, "prepare");
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() const { return stmt_; }
  // True when the step gave a row.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) fail(db_, "step");
    return false;
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// One connection in one transaction, as the server's database action: open, journal mode,
// BEGIN; commit() ends it with COMMIT and close. The route's statements must be finalized
// before commit(). Left without commit(), the connection is closed and the transaction
// dropped.
class Action {
 public:
  explicit Action(const char* path) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open(path, &db);
    db_.reset(db);
    if (rc != SQLITE_OK) fail(db, "open");
    Statement(db, "PRAGMA journal_mode=WAL;").step();
    Statement(db, "BEGIN").step();
  }

  sqlite3* db() const { return db_.get(); }

  void commit() {
    Statement(db(), "COMMIT").step();
    sqlite3* db = db_.release();
    if (sqlite3_close(db) != SQLITE_OK) {
      const std::string message = sqlite3_errmsg(db);
      sqlite3_close_v2(db);
      throw std::runtime_error("close: " + message);
    }
  }

 private:
  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  std::unique_ptr<sqlite3, Close> db_;
};

// Reads every column of the current row by its stored type.
void read_row(sqlite3_stmt* stmt) {
  const int count = sqlite3_column_count(stmt);
  for (int k = 0; k < count; ++k) {
    if (sqlite3_column_type(stmt, k) == SQLITE_INTEGER) {
      g_sink += static_cast<std::uint64_t>(sqlite3_column_int64(stmt, k));
    } else {
      const unsigned char* text = sqlite3_column_text(stmt, k);
      g_sink += static_cast<std::uint64_t>(sqlite3_column_bytes(stmt, k)) + (text ? text[0] : 0);
    }
  }
}

// The login lookup; returns the user's key.
std::int64_t find_user(const char* path, std::string_view login) {
  Action action(path);
  std::int64_t key = 0;
  {
    Statement select(action.db(), kUserSql);
    sqlite3_bind_text(select.get(), 1, login.data(), static_cast<int>(login.size()),
                      SQLITE_TRANSIENT);
    if (!select.step()) throw std::runtime_error("no user has that login");
    read_row(select.get());
    key = sqlite3_column_int64(select.get(), 0);
  }
  action.commit();
  return key;
}

void list_payments(const char* path) {
  Action action(path);
  {
    Statement select(action.db(), kPaymentsSql);
    while (select.step()) read_row(select.get());
  }
  action.commit();
}

// The current UTC time as stored text: microseconds, trailing zeros of the fraction dropped.
std::string now_text() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  gmtime_r(&ts.tv_sec, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06ld", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ts.tv_nsec / 1000);
  std::string out(text);
  out.erase(out.find_last_not_of('0') + 1);
  if (out.back() == '.') out.pop_back();
  return out;
}

void add_payment(const char* path, std::int64_t payer) {
  Action action(path);
  const std::string creation = now_text();
  {
    Statement insert(action.db(), kInsertSql);
    sqlite3_bind_int64(insert.get(), 1, payer);
    sqlite3_bind_text(insert.get(), 2, creation.data(), static_cast<int>(creation.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_text(insert.get(), 3, "Bread", 5, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert.get(), 4, 1250);
    insert.step();
    Statement key(action.db(), kKeySql);
    if (!key.step()) throw std::runtime_error("no key read back");
    g_sink += static_cast<std::uint64_t>(sqlite3_column_int64(key.get(), 0));
  }
  action.commit();
}

// The idle connection of "held": it has read the database once, so it takes part in the
// write-ahead log, and it holds no transaction.
class HeldConnection {
 public:
  explicit HeldConnection(const char* path) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open(path, &db);
    db_ = db;
    if (rc != SQLITE_OK) fail(db, "open");
    Statement(db, "PRAGMA journal_mode=WAL;").step();
    Statement(db, "PRAGMA schema_version").step();
  }
  ~HeldConnection() { sqlite3_close_v2(db_); }
  HeldConnection(const HeldConnection&) = delete;
  HeldConnection& operator=(const HeldConnection&) = delete;

 private:
  sqlite3* db_ = nullptr;
};

void run_once(const char* path, std::string_view work, std::string_view login) {
  const std::int64_t payer = find_user(path, login);
  if (work == "payments") {
    list_payments(path);
  } else if (work == "add") {
    add_payment(path, payer);
  } else if (work != "user") {
    throw std::runtime_error("unknown work: " + std::string(work));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 || (std::string_view(argv[5]) != "each" && std::string_view(argv[5]) != "held")) {
    std::fprintf(stderr, "usage: raw_sqlite DATABASE user|payments|add SECONDS LOGIN each|held\n");
    return 2;
  }
  const char* path = argv[1];
  const std::string_view work = argv[2];
  const std::chrono::duration<double> span(std::atof(argv[3]));
  const std::string_view login = argv[4];
  const bool held = std::string_view(argv[5]) == "held";
  try {
    std::optional<HeldConnection> held_connection;
    if (held) held_connection.emplace(path);
    run_once(path, work, login);  // warms the page cache
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t count = 0;
    std::chrono::duration<double> elapsed{};
    do {
      run_once(path, work, login);
      ++count;
      elapsed = std::chrono::steady_clock::now() - start;
    } while (elapsed < span);
    std::printf("%.1f\n", static_cast<double>(count) / elapsed.count());
    std::fprintf(stderr, "raw_sqlite %s %s: %llu actions in %.2f s (checksum %llu)\n", argv[2],
                 argv[5], static_cast<unsigned long long>(count), elapsed.count(),
                 static_cast<unsigned long long>(g_sink));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "raw_sqlite: %s\n", e.what());
    return 1;
  }
  return 0;
}

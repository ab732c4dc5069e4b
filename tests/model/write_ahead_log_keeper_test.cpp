#include "model/write_ahead_log_keeper.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/storage_fixture.hpp"
#include "support/temp_dir.hpp"

namespace model {
namespace {

using namespace std::chrono_literals;
using testing_support::TempDir;

class KeeperTest : public ::testing::Test {
 protected:
  void SetUp() override { make_table(path_, {}); }

  // A database at `path` with table t and the given values, its log folded in.
  static void make_table(const std::string& path, const std::vector<std::string>& values) {
    run_db(path, [&](Connection& c) {
      c.execute("CREATE TABLE t(v)");
      for (const auto& v : values) c.execute("INSERT INTO t(v) VALUES(?1)", {v});
    });
  }

  static std::vector<std::string> values(const std::string& path) {
    std::vector<std::string> found;
    run_db(path, [&](Connection& c) {
      for (const Row& row : c.query("SELECT v FROM t ORDER BY v"))
        found.push_back(std::get<std::string>(row[0]));
    });
    return found;
  }

  void insert(const std::string& v) {
    run_db(path_, [&](Connection& c) { c.execute("INSERT INTO t(v) VALUES(?1)", {v}); });
  }

  // What a plain copy of the database file alone holds.
  std::vector<std::string> values_of_a_copy() {
    const std::string copy = dir_.file("copy");
    std::filesystem::remove(copy);
    std::filesystem::copy_file(path_, copy);
    return values(copy);
  }

  bool log_exists() const { return std::filesystem::exists(path_ + "-wal"); }
  bool index_exists() const { return std::filesystem::exists(path_ + "-shm"); }

  TempDir dir_;
  std::string path_ = dir_.file("database");
};

// The inner action runs inside the outer one, on its thread, while the outer one holds the
// write lock; with the keeper open the same holds.
TEST_F(KeeperTest, OverlappingWriterFailsAtOnceAndIsRolledBack) {
  for (const bool log_kept : {false, true}) {
    SCOPED_TRACE(log_kept ? "with the log kept" : "with actions alone");
    std::optional<WriteAheadLogKeeper> keeper;
    if (log_kept) keeper.emplace(path_, 1h);
    run_db(path_, [](Connection& c) { c.execute("DELETE FROM t"); });
    std::string inner_error;
    run_db(path_, [&](Connection& c) {
      c.execute("INSERT INTO t(v) VALUES('outer')");
      inner_error = error_text([&] {
        run_db(path_, [](Connection& inner) { inner.execute("INSERT INTO t(v) VALUES('inner')"); });
      });
    });
    EXPECT_EQ(inner_error, "SQLite3 returned ErrorBusy while attempting to perform step.");
    EXPECT_EQ(values(path_), std::vector<std::string>{"outer"});
  }
}

// Without the keeper every action's close is the last and removes the log; with it the log
// and its index stay between actions, until the keeper lets go when idle: then the database
// file alone holds every change, and the next action holds it again.
TEST_F(KeeperTest, KeepsTheLogBetweenActionsAndFoldsItInWhenIdle) {
  insert("alone");
  EXPECT_FALSE(log_exists());
  {
    WriteAheadLogKeeper keeper(path_, 1h);
    insert("kept");
    EXPECT_TRUE(index_exists());
    ASSERT_TRUE(log_exists());
    EXPECT_GT(std::filesystem::file_size(path_ + "-wal"), 0u);
    keeper.release_if_idle();  // not idle for an hour yet
    EXPECT_TRUE(keeper.holds_connection());
    EXPECT_EQ(values_of_a_copy(), std::vector<std::string>{"alone"});
  }
  EXPECT_FALSE(log_exists());
  EXPECT_FALSE(index_exists());
  EXPECT_EQ(values_of_a_copy(), (std::vector<std::string>{"alone", "kept"}));

  WriteAheadLogKeeper keeper(path_, 0ms);
  run_db(path_, [&](Connection& c) {
    c.execute("INSERT INTO t(v) VALUES('while running')");
    keeper.release_if_idle();  // an action is running: never idle
    EXPECT_TRUE(keeper.holds_connection());
  });
  keeper.release_if_idle();
  EXPECT_FALSE(keeper.holds_connection());
  EXPECT_FALSE(log_exists());
  EXPECT_FALSE(index_exists());
  EXPECT_EQ(values_of_a_copy(), (std::vector<std::string>{"alone", "kept", "while running"}));
  insert("next");
  EXPECT_TRUE(keeper.holds_connection());
  EXPECT_TRUE(log_exists());
}

// The files changed under the open keeper right after a write: the next action sees what the
// names lead to now, the old log is folded into the file it belongs to, and a new database is
// never read through an old log. "old" is a second name of the first database file.
TEST_F(KeeperTest, FilesChangedUnderItLoseNoChangeAndMixNothingIn) {
  struct Case {
    const char* change;
    std::function<void(const std::string& database, const std::string& other)> make;
    std::vector<std::string> now, old;
  };
  const std::vector<Case> cases = {
      {"log and index removed",
       [](const std::string& database, const std::string&) {
         std::filesystem::remove(database + "-wal");
         std::filesystem::remove(database + "-shm");
       },
       {"after", "before"},
       {"after", "before"}},
      {"database renamed over",
       [](const std::string& database, const std::string& other) {
         make_table(other, {"other"});
         std::filesystem::rename(other, database);
       },
       {"after", "other"},
       {"before"}},
      {"database removed",
       [](const std::string& database, const std::string&) {
         std::filesystem::remove(database);
         make_table(database, {});  // an action made after the removal: a new file
       },
       {"after"},
       {"before"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    std::filesystem::remove(dir_.file("old"));
    std::filesystem::create_hard_link(path_, dir_.file("old"));
    run_db(path_, [](Connection& conn) { conn.execute("DELETE FROM t"); });
    {
      WriteAheadLogKeeper keeper(path_, 1h);
      insert("before");
      ASSERT_GT(std::filesystem::file_size(path_ + "-wal"), 0u);
      c.make(path_, dir_.file("other"));
      insert("after");
      EXPECT_EQ(values(path_), c.now);
      keeper.close();
    }
    EXPECT_FALSE(log_exists());
    EXPECT_EQ(values_of_a_copy(), c.now);
    EXPECT_EQ(values(dir_.file("old")), c.old);
    // Every case leaves one database file behind for the next.
    std::filesystem::remove(dir_.file("old"));
  }
}

// Log files that took the place of the removed ones belong to another connection: letting go
// of the removed ones deletes nothing by name.
TEST_F(KeeperTest, LogFilesInThePlaceOfTheRemovedOnesAreLeftAlone) {
  WriteAheadLogKeeper keeper(path_, 1h);
  insert("before");
  for (const char* suffix : {"-wal", "-shm"}) {
    std::filesystem::remove(path_ + suffix);
    testing_support::write_file(path_ + suffix, "");
  }
  std::filesystem::create_hard_link(path_ + "-wal", dir_.file("other's log"));
  std::filesystem::create_hard_link(path_ + "-shm", dir_.file("other's index"));
  insert("after");
  EXPECT_EQ(values(path_), (std::vector<std::string>{"after", "before"}));
  EXPECT_TRUE(std::filesystem::equivalent(path_ + "-wal", dir_.file("other's log")));
  EXPECT_TRUE(std::filesystem::equivalent(path_ + "-shm", dir_.file("other's index")));
}

// Copied over in place while the keeper had let go when idle: the next action reads the copy.
TEST_F(KeeperTest, DatabaseCopiedOverWhileIdleIsReadAsItIs) {
  const std::string other = dir_.file("other");
  std::vector<std::string> many(2000, std::string(100, 'o'));
  make_table(other, many);
  WriteAheadLogKeeper keeper(path_, 0ms);
  insert("before");
  keeper.release_if_idle();
  std::filesystem::copy_file(other, path_, std::filesystem::copy_options::overwrite_existing);
  insert("after");
  many.insert(many.begin(), "after");
  EXPECT_EQ(values(path_), many);
}

// Replaced in place while the keeper is open, before anything was written through the log
// since it opened: the next action reports the new file as it would without the keeper, and
// neither the action nor the keeper's close writes into that file.
TEST_F(KeeperTest, FileThatIsNoDatabaseWrittenOverItIsReportedAsBefore) {
  const std::string text(4096, 'x');
  {
    const WriteAheadLogKeeper keeper(path_, 1h);
    testing_support::write_file(path_, text);
    EXPECT_EQ(error_text([&] { run_db(path_, [](Connection&) {}); }),
              "SQLite3 returned ErrorNotAConnection while attempting to perform prepare "
              "\"PRAGMA journal_mode=WAL;\": file is not a database");
  }
  EXPECT_EQ(testing_support::read_file(path_), text);
}

}  // namespace
}  // namespace model

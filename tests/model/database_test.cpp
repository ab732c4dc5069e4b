/*
 * Runs run_db and its Connection against real SQLite files to fix how values are bound and read,
 * how errors are worded, and how transactions end. Each fixture test has its own temporary
 * directory, where SetUp creates table t, so the tests share no state. Many act inside one run_db
 * call and look at the file through a later one, which shows what was committed. The last two
 * tests work without the fixture and require run_db and WriteAheadLogKeeper to report an unusable
 * path in the same words.
 */
#include "model/database.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "model/storage_fixture.hpp"
#include "model/write_ahead_log_keeper.hpp"
#include "support/temp_dir.hpp"

namespace model {
namespace {

using testing_support::TempDir;
// The keeper's constructor needs an idle time, but both constructions that use this one throw, so
// its length affects no result.
constexpr std::chrono::milliseconds kIdleTime{1000};

class DatabaseTest : public ::testing::Test {
 protected:
  // Column v has no declared type, so SQLite keeps integers and text as they were bound. UNIQUE
  // gives a constraint failure on demand.
  void SetUp() override {
    run_db(path_, [](Connection& c) { c.execute("CREATE TABLE t(v UNIQUE)"); });
  }

  // Queries through a run_db call of its own, so it sees what earlier calls committed and nothing
  // they rolled back.
  std::vector<Row> rows(const std::string& sql) {
    return run_db(path_, [&](Connection& c) { return c.query(sql); });
  }

  // dir_ must stay declared before path_, whose initialiser uses it.
  TempDir dir_;
  std::string path_ = dir_.file("database");
};

TEST(DatabaseErrorNames, ByPrimaryResultCode) {
  const std::pair<int, const char*> cases[] = {
      {0, "ErrorOK"},         {1, "ErrorError"},          {5, "ErrorBusy"},
      {14, "ErrorCan'tOpen"}, {19, "ErrorConstraint"},    {22, "ErrorNoLargeFileSupport"},
      {25, "ErrorRange"},     {26, "ErrorNotAConnection"}};
  for (const auto& [code, name] : cases) EXPECT_EQ(database_error_name(code), name) << code;
  // The third argument follows the action directly and supplies the closing full stop here; a
  // prepare failure puts the SQL and SQLite's message there.
  EXPECT_STREQ(DatabaseError(5, "step", ".").what(),
               "SQLite3 returned ErrorBusy while attempting to perform step.");
}

TEST_F(DatabaseTest, BindsByKindAndReadsByStorageClass) {
  struct Case {
    RowValue bound;
    RowValue read;
    const char* storage_class;
  };
  // Half a second in picoseconds. It reads back as ".5", without trailing zeros.
  const UtcTime t = make_utc(2015, 8, 9, 10, 11, 12, kPicosPerSecond / 2);
  // The bound and read kinds can differ: true comes back as integer 1, and a time comes back as
  // text.
  const Case cases[] = {
      {std::string("abc"), std::string("abc"), "text"},
      {std::int64_t{-7}, std::int64_t{-7}, "integer"},
      {true, std::int64_t{1}, "integer"},
      {false, std::int64_t{0}, "integer"},
      {t, std::string("2015-08-09T10:11:12.5"), "text"},
      {2.5, 2.5, "real"},
      {Bytes{std::string("a\0b", 3)}, Bytes{std::string("a\0b", 3)}, "blob"},
      {Null{}, Null{}, "null"},
  };
  run_db(path_, [&](Connection& c) {
    for (const Case& k : cases) {
      // Using ?1 twice makes one bound value give both itself and its storage class. A bare
      // parameter has no column affinity that could convert it.
      const auto got = c.query("SELECT ?1, typeof(?1)", {k.bound});
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0][0], k.read) << k.storage_class;
      EXPECT_EQ(got[0][1], RowValue(std::string(k.storage_class)));
    }
  });
}

TEST_F(DatabaseTest, TextIsSanitizedAndEndsAtItsFirstZeroByte) {
  run_db(path_, [](Connection& c) {
    // Casting a blob lets a byte that is not UTF-8 arrive as text. The lone 0xFF reads back as
    // U+FFFD, the three bytes EF BF BD.
    EXPECT_EQ(c.query("SELECT CAST(? AS TEXT)", {Bytes{"a\xff"
                                                       "b"}})[0][0],
              RowValue(std::string("a\xEF\xBF\xBD"
                                   "b")));
    // The explicit length 5 keeps the zero byte and "cd" in the blob, so the cut to "ab" happens
    // on the way back.
    EXPECT_EQ(c.query("SELECT CAST(? AS TEXT)", {Bytes{std::string("ab\0cd", 5)}})[0][0],
              RowValue(std::string("ab")));
  });
}

TEST_F(DatabaseTest, UniqueViolationFailsTheStepAndTheStatementStaysUsable) {
  run_db(path_, [](Connection& c) {
    const std::string insert = "INSERT INTO t(v) VALUES(?)";
    EXPECT_EQ(c.execute(insert, {std::string("a")}), 1);
    EXPECT_EQ(error_text([&] { c.execute(insert, {std::string("a")}); }),
              "SQLite3 returned ErrorConstraint while attempting to perform step.");
    // The cached statement was reset after the failure and binds again.
    EXPECT_EQ(c.execute(insert, {std::string("b")}), 1);
  });
  // The violation was caught inside the action, so run_db still committed and both "a" and "b" are
  // stored.
  EXPECT_EQ(rows("SELECT v FROM t ORDER BY v").size(), 2u);
}

TEST_F(DatabaseTest, PrepareAndBindFailures) {
  EXPECT_EQ(error_text([&] { run_db(path_, [](Connection& c) { c.execute("SELEC 1"); }); }),
            "SQLite3 returned ErrorError while attempting to perform prepare \"SELEC 1\": "
            "near \"SELEC\": syntax error");
  // One parameter but two values: the null binds at position 1, and the integer at position 2 is
  // out of range, so the error names the int64 bind.
  EXPECT_EQ(
      error_text([&] {
        run_db(path_, [](Connection& c) { c.execute("SELECT ?", {Null{}, std::int64_t{1}}); });
      }),
      "SQLite3 returned ErrorRange while attempting to perform bind int64.");
}

TEST_F(DatabaseTest, StoppingEarlyResetsTheQuery) {
  run_db(path_, [](Connection& c) {
    c.execute("INSERT INTO t(v) VALUES(1),(2),(3)");
    // The second round runs the same SQL text. A statement left where the first round stopped
    // would go on with 2 instead of starting again at 1.
    for (int round = 0; round < 2; ++round) {
      std::vector<Row> seen;
      c.for_each_row("SELECT v FROM t WHERE v > ? ORDER BY v", {std::int64_t{0}}, [&](Row&& row) {
        seen.push_back(std::move(row));
        return false;
      });
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0][0], RowValue(std::int64_t{1}));
    }
  });
}

TEST_F(DatabaseTest, ReturnsTheResultAndUsesTheWriteAheadLog) {
  EXPECT_EQ(rows("PRAGMA journal_mode")[0][0], RowValue(std::string("wal")));
  EXPECT_EQ(run_db(path_, [](Connection&) { return 42; }), 42);
}

TEST_F(DatabaseTest, FailingActionLeavesNoTrace) {
  // SQLite's schema changes are transactional too, so the rollback has to remove table u as well
  // as the inserted row.
  EXPECT_THROW(run_db(path_,
                      [](Connection& c) {
                        c.execute("INSERT INTO t(v) VALUES(1)");
                        c.execute("CREATE TABLE u(w)");
                        throw std::logic_error("half-way");
                      }),
               std::logic_error);
  EXPECT_TRUE(rows("SELECT v FROM t").empty());
  EXPECT_TRUE(rows("SELECT name FROM sqlite_master WHERE name='u'").empty());
}

// The caller must receive the action's own logic_error, not a database error from the rollback
// attempted while handling it.
TEST_F(DatabaseTest, FailingRollbackDoesNotHideTheActionsFailure) {
  try {
    run_db(path_, [](Connection& c) {
      c.execute("COMMIT");  // the rollback that follows finds no transaction
      throw std::logic_error("own failure");
    });
    FAIL() << "no failure";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "own failure");
  }
}

TEST_F(DatabaseTest, FailingCommitContinues) {
  // The action ends the transaction itself, so the commit that run_db does afterwards has nothing
  // to commit and its step fails.
  EXPECT_EQ(error_text([&] { run_db(path_, [](Connection& c) { c.execute("ROLLBACK"); }); }),
            "SQLite3 returned ErrorError while attempting to perform step.");
}

TEST(DatabaseOpen, MissingDirectoryCannotBeOpened) {
  TempDir dir;
  // SQLite creates a missing file but not a missing directory, so opening fails.
  const std::string path = dir.file("missing/database");
  const std::string expected =
      "SQLite3 returned ErrorCan'tOpen while attempting to perform open \"" + path + "\".";
  EXPECT_EQ(error_text([&] { run_db(path, [](Connection&) {}); }), expected);
  EXPECT_EQ(error_text([&] { WriteAheadLogKeeper keeper(path, kIdleTime); }), expected);
}

TEST(DatabaseOpen, FileThatIsNotADatabase) {
  TempDir dir;
  const std::string path = dir.file("database");
  testing_support::write_file(path, std::string(4096, 'x'));
  const std::string expected =
      "SQLite3 returned ErrorNotAConnection while attempting to perform prepare "
      "\"PRAGMA journal_mode=WAL;\": file is not a database";
  EXPECT_EQ(error_text([&] { run_db(path, [](Connection&) {}); }), expected);
  EXPECT_EQ(error_text([&] { WriteAheadLogKeeper keeper(path, kIdleTime); }), expected);
  // Neither failed attempt may have changed the foreign file.
  EXPECT_EQ(testing_support::read_file(path), std::string(4096, 'x'));
}

}  // namespace
}  // namespace model

// The tabulo program's database file at rest: once the server is idle, or after it was stopped
// with SIGTERM or SIGINT, "database" alone holds every acknowledged payment; its log files
// removed, or the file itself replaced, while the server runs lose no acknowledged payment and
// mix nothing of the old file into the new one.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/login_session.hpp"
#include "model/database.hpp"
#include "support/http_client.hpp"
#include "support/program.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::HttpClient;
using testing_support::Program;
using testing_support::TempDir;

// Only a server that stopped answering or never lets go of its log comes near these bounds.
constexpr auto kStartWait = 120s;
constexpr auto kIdleWait = 60s;

// A working directory with a session key and its first user, and the program serving in it.
class AtRest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    ASSERT_FALSE(testing_support::port_3000_answers()) << "another process serves on port 3000";
    testing_support::write_file(dir_.file("sessionKey"), std::string(96, '\x5a'));
    const auto key = app::login_session::load_key(dir_.file("sessionKey"));
    cookie_ =
        "SESSION=" + app::login_session::encode("payer@example.org", key, std::string(16, 'i'));
  }

  void start(bool interrupt_ignored = false) {
    program_.emplace(dir_, "program", std::nullopt, interrupt_ignored);
    ASSERT_TRUE(program_->wait_until_serving(kStartWait)) << program_->err();
    if (!user_added_) {
      ASSERT_EQ(HttpClient(3000)
                    .request("POST", "/user/add", {testing_support::kFormContentType},
                             "email=payer@example.org&name=Payer")
                    .status,
                200);
      user_added_ = true;
    }
  }

  // Exit status of the program after `signal`.
  int stop(int signal = SIGTERM) { return program_->end(signal); }

  void pay(const std::string& prefix, int count) {
    HttpClient client(3000);
    for (int n = 0; n < count; ++n) {
      const std::string name = prefix + std::to_string(n);
      ASSERT_EQ(client
                    .request("POST", "/payment/add",
                             {{"Cookie", cookie_}, testing_support::kFormContentType},
                             "name=" + name + "&cost=" + std::to_string(n))
                    .status,
                200)
          << name;
      acknowledged_.push_back(name);
    }
  }

  std::string database() const { return dir_.file("database"); }
  bool log_exists() const { return std::filesystem::exists(database() + "-wal"); }

  // Waits until the server, idle, has folded its log into the database and let go of it.
  bool wait_until_idle() const {
    const auto deadline = std::chrono::steady_clock::now() + kIdleWait;
    while (log_exists()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // The names of the payments stored in the database file `path` (read alone, without a log).
  static std::vector<std::string> payments_in(const std::string& path) {
    return model::run_db(path, [](model::Connection& c) {
      std::vector<std::string> names;
      for (const auto& row : c.query(R"(SELECT "name" FROM "payment" ORDER BY "id")"))
        names.push_back(std::get<std::string>(row[0]));
      return names;
    });
  }

  // A plain copy of the database file alone, and the payments it holds.
  std::vector<std::string> payments_in_a_copy(const std::string& name) const {
    std::filesystem::copy_file(database(), dir_.file(name));
    return payments_in(dir_.file(name));
  }

  TempDir dir_;
  std::string cookie_;
  std::optional<Program> program_;
  bool user_added_ = false;
  std::vector<std::string> acknowledged_;
};

TEST_F(AtRest, IdleServersDatabaseAloneHoldsEveryPaymentAndASignalStopsItCleanly) {
  struct Case {
    const char* how;
    int signal;
    bool interrupt_ignored;
  };
  for (const Case& c : {Case{"SIGTERM", SIGTERM, false}, Case{"SIGINT", SIGINT, false},
                        Case{"SIGINT, ignored at start", SIGINT, true}}) {
    SCOPED_TRACE(c.how);
    start(c.interrupt_ignored);
    pay(c.how, 20);
    ASSERT_TRUE(wait_until_idle());
    EXPECT_EQ(payments_in_a_copy(std::string("copy ") + c.how), acknowledged_);
    pay(std::string("last ") + c.how, 3);
    EXPECT_EQ(stop(c.signal), 0);
    EXPECT_FALSE(log_exists());
    EXPECT_FALSE(std::filesystem::exists(database() + "-shm"));
    EXPECT_EQ(payments_in(database()), acknowledged_);
  }
}

TEST_F(AtRest, LogFilesRemovedWhileServingLoseNoPayment) {
  start();
  for (const bool idle : {true, false}) {
    SCOPED_TRACE(idle ? "while idle" : "right after a payment");
    pay("before", 10);
    if (idle) {
      ASSERT_TRUE(wait_until_idle());
    }
    std::filesystem::remove(database() + "-wal");
    std::filesystem::remove(database() + "-shm");
    pay("after", 10);
  }
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(payments_in(database()), acknowledged_);
}

// The backup is a plain copy of the idle server's database, taken before any payment.
TEST_F(AtRest, ReplacedDatabaseHoldsWhatCameAfterAndNothingOfTheOld) {
  struct Case {
    const char* how;
    bool idle;
    std::function<void(const std::string& backup, const std::string& database)> replace;
  };
  const auto rename = [](const std::string& backup, const std::string& database) {
    const std::string restored = backup + ".restored";
    std::filesystem::copy_file(backup, restored);
    std::filesystem::rename(restored, database);
  };
  const auto copy_over = [](const std::string& backup, const std::string& database) {
    std::filesystem::copy_file(backup, database, std::filesystem::copy_options::overwrite_existing);
  };
  for (const Case& c : {Case{"renamed over while idle", true, rename},
                        Case{"renamed over right after a payment", false, rename},
                        Case{"copied over while idle", true, copy_over}}) {
    SCOPED_TRACE(c.how);
    start();
    ASSERT_TRUE(wait_until_idle());
    const std::string backup = dir_.file("backup");
    std::filesystem::remove(backup);
    std::filesystem::copy_file(database(), backup);
    pay("old", 10);
    if (c.idle) {
      ASSERT_TRUE(wait_until_idle());
    }
    c.replace(backup, database());
    acknowledged_ = payments_in(backup);
    pay("new", 5);
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(payments_in(database()), acknowledged_);
  }
}

}  // namespace

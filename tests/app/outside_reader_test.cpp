// The server, with the connection that main() holds open beside the database actions, while
// another process opens the database, counts the payments and closes it again and again, as
// an administrator's shell or a backup script would, and 8 clients post payments meanwhile.
//
// Without the held connection, the other process's close is often the last one on the file:
// it checkpoints under an exclusive lock, and the actions that open the file meanwhile fail
// at once with "ErrorBusy" (a third to two thirds of the payments). With it, no close of the
// other process is the last, and the server's actions take their shared lock on the file
// through the one their process already holds, so they do not meet the lock that the other
// process's close holds for an instant either: few payments or none fail, and each failure
// is the 500 error page with "ErrorBusy". Every acknowledged payment is stored, and nothing
// else is. The number of payments is fixed; nothing is timed.
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/login_session.hpp"
#include "model/database.hpp"
#include "model/migration.hpp"
#include "model/user.hpp"
#include "model/write_ahead_log_keeper.hpp"
#include "support/http_client.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::HeaderList;
using testing_support::HttpClient;
using testing_support::HttpReply;

constexpr int kClients = 8;
constexpr int kPaymentsPerClient = 25;
constexpr int kPayments = kClients * kPaymentsPerClient;
// The other process stops when told to, or after this many reads, whichever comes first.
constexpr long kMaxReads = 5'000'000;
// Only a process that stopped working comes near these bounds.
constexpr auto kReplyWait = 60s;
constexpr auto kReaderWait = 60s;

const std::string kBusyPage =
    "<h1>500 Internal Server Error</h1>SQLite3 returned ErrorBusy while attempting to perform ";

// Whether `fd` has something to read, or its other end was closed, within kReaderWait.
bool readable_in_time(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kReaderWait).count())) == 1;
}

struct ReaderResult {
  long reads = 0;         // opened, counted and closed
  long failed_reads = 0;  // its own open or count met the lock a closing server action held
  long log_removed = 0;   // its close left no write-ahead log behind: it was the last
};

// The other process, forked while this one holds no SQLite connection. It starts reading when
// told to, says so after its first read, and stops when the control pipe is closed; its
// result comes back through a pipe. The destructor ends it if it still runs.
class OutsideReader {
 public:
  explicit OutsideReader(const std::string& database_path) {
    int control[2], ready[2], result[2];
    if (pipe(control) != 0 || pipe(ready) != 0 || pipe(result) != 0)
      throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(control[1]);
      close(ready[0]);
      close(result[0]);
      read_until_stopped(database_path, control[0], ready[1], result[1]);
    }
    close(control[0]);
    close(ready[1]);
    close(result[1]);
    control_ = control[1];
    ready_ = ready[0];
    result_ = result[0];
  }
  ~OutsideReader() {
    if (control_ >= 0) close(control_);
    close(ready_);
    close(result_);
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  OutsideReader(const OutsideReader&) = delete;
  OutsideReader& operator=(const OutsideReader&) = delete;

  // Tells it to start; true once it has done its first read.
  bool start() {
    char byte = 0;
    return write(control_, "g", 1) == 1 && readable_in_time(ready_) && read(ready_, &byte, 1) == 1;
  }

  // Tells it to stop and waits for its result.
  ReaderResult stop() {
    close(std::exchange(control_, -1));
    ReaderResult result;
    if (!readable_in_time(result_) ||
        read(result_, &result, sizeof result) != static_cast<ssize_t>(sizeof result)) {
      result.reads = -1;
    }
    return result;
  }

 private:
  [[noreturn]] static void read_until_stopped(const std::string& path, int control, int ready,
                                              int result_pipe) {
    const std::string log = path + "-wal";
    ReaderResult result;
    char go = 0;
    if (!readable_in_time(control) || read(control, &go, 1) != 1) _exit(1);
    while (result.reads + result.failed_reads < kMaxReads) {
      pollfd stop{control, POLLIN, 0};
      if (poll(&stop, 1, 0) != 0) break;  // the control pipe was closed
      sqlite3* db = nullptr;
      const bool read_ok =
          sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
          sqlite3_exec(db, "SELECT count(*) FROM payment", nullptr, nullptr, nullptr) == SQLITE_OK;
      sqlite3_close(db);
      ++(read_ok ? result.reads : result.failed_reads);
      if (access(log.c_str(), F_OK) != 0) ++result.log_removed;
      if (result.reads == 1 && read_ok && write(ready, "r", 1) != 1) _exit(1);
    }
    const bool sent =
        write(result_pipe, &result, sizeof result) == static_cast<ssize_t>(sizeof result);
    _exit(sent ? 0 : 1);
  }

  pid_t pid_ = -1;
  int control_ = -1, ready_ = -1, result_ = -1;
};

// What one client saw.
struct Posted {
  std::vector<std::string> acknowledged;
  int busy = 0;                         // the 500 error page with "ErrorBusy"
  std::vector<std::string> unexpected;  // any other reply, or a failure of the client
};

Posted post_payments(std::uint16_t port, int client_number, const HeaderList& headers) {
  Posted posted;
  try {
    HttpClient client(port, kReplyWait);
    for (int n = 0; n < kPaymentsPerClient; ++n) {
      const std::string name = "outside-" + std::to_string(client_number) + "-" + std::to_string(n);
      const HttpReply reply = client.request("POST", "/payment/add", headers,
                                             "name=" + name + "&cost=" + std::to_string(n));
      if (reply.status == 200 && reply.body.empty()) {
        posted.acknowledged.push_back(name);
      } else if (reply.status == 500 && reply.body.starts_with(kBusyPage)) {
        ++posted.busy;
      } else {
        posted.unexpected.push_back(name + ": " + std::to_string(reply.status) + " " +
                                    reply.body.substr(0, 200));
      }
    }
  } catch (const std::exception& e) {
    posted.unexpected.push_back("client " + std::to_string(client_number) + ": " + e.what());
  }
  return posted;
}

TEST(OutsideReader, PaymentsPostedWhileAnotherProcessReadsInALoop) {
  ::signal(SIGPIPE, SIG_IGN);
  testing_support::TempDir dir;
  const app::Config config = testing_support::test_config(dir.path());
  model::run_migrations(config.database_path);
  const std::string email = "payer@example.org";
  model::run_db(config.database_path,
                [&](model::Connection& c) { model::create_user(c, email, "Payer"); });
  const app::login_session::Key key = app::login_session::load_key(config.session_key_path);
  const HeaderList headers = {
      {"Cookie", "SESSION=" + app::login_session::encode(email, key, std::string(16, 'i'))},
      testing_support::kFormContentType};

  OutsideReader reader(config.database_path);  // forked before any thread or connection exists
  std::vector<Posted> posted(kClients);
  ReaderResult read;
  {
    const model::WriteAheadLogKeeper keeper(config.database_path,
                                            config.database_idle_time);  // as main() holds one
    testing_support::TestServer server(config);
    ASSERT_TRUE(reader.start());
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] { posted[c] = post_payments(server.port(), c, headers); });
    }
    for (auto& client : clients) client.join();
    read = reader.stop();
  }

  std::set<std::string> acknowledged;
  int busy = 0;
  std::vector<std::string> unexpected;
  for (const Posted& p : posted) {
    acknowledged.insert(p.acknowledged.begin(), p.acknowledged.end());
    busy += p.busy;
    unexpected.insert(unexpected.end(), p.unexpected.begin(), p.unexpected.end());
  }
  std::cout << busy << " of " << kPayments
            << " payments failed with ErrorBusy; the other process read " << read.reads
            << " times (" << read.failed_reads << " of its reads failed)\n";
  EXPECT_TRUE(unexpected.empty()) << unexpected.size()
                                  << " unexpected, the first: " << unexpected[0];
  EXPECT_EQ(acknowledged.size() + busy + unexpected.size(), std::size_t{kPayments});
  EXPECT_LE(busy * 100, 3 * kPayments);
  EXPECT_GT(read.reads, 0);
  EXPECT_EQ(read.log_removed, 0) << "a close of the other process was the last one on the file";

  const auto rows = model::run_db(config.database_path, [](model::Connection& c) {
    return c.query(R"(SELECT "name" FROM "payment")");
  });
  std::set<std::string> stored;
  for (const model::Row& row : rows) stored.insert(std::get<std::string>(row[0]));
  EXPECT_EQ(rows.size(), stored.size()) << "a payment was stored twice";
  EXPECT_EQ(stored, acknowledged);
}

}  // namespace

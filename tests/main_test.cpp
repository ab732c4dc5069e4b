// The tabulo program as a whole: migration, start-up line, failure to bind.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "model/database.hpp"
#include "support/http_client.hpp"
#include "support/temp_dir.hpp"
#include "view/page.hpp"

namespace {

// The status stays -1 when the pipes could not be made or the program did not exit by itself, for
// example when a signal ended it.
struct Outcome {
  int exit_status = -1;
  std::string out, err;
};

// Only a program that hangs or never listens comes near these bounds, even on a loaded machine.
constexpr std::chrono::seconds kProgramWait{120};
constexpr std::chrono::seconds kListenWait{60};

// Runs the built program in `dir`, waiting at most kProgramWait for it to end. Once it has
// written its start-up line, `while_serving` runs and the program is then terminated.
Outcome run_program(const std::string& dir, const std::function<void()>& while_serving = {}) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (chdir(dir.c_str()) != 0) _exit(127);
    execl(TABULO_BINARY, "tabulo", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Outcome outcome;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  const auto deadline = std::chrono::steady_clock::now() + kProgramWait;
  int open_pipes = 2;
  bool served = false;
  while (open_pipes > 0 && std::chrono::steady_clock::now() < deadline) {
    if (while_serving && !served && outcome.out.find('\n') != std::string::npos) {
      served = true;
      while_serving();
      kill(child, SIGTERM);
    }
    if (poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char chunk[4096];
      const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        (i == 0 ? outcome.out : outcome.err).append(chunk, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  if (open_pipes > 0) kill(child, SIGKILL);  // still serving: the test fails below
  int status = 0;
  waitpid(child, &status, 0);
  outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  return outcome;
}

TEST(Program, AnnouncesItselfThenFailsWhenThePortIsTaken) {
  // Hold port 3000 (if another process already does, the program fails all the same).
  const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(holder, 0);
  const int yes = 1;
  setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(3000);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
    listen(holder, 1);

  testing_support::TempDir dir;
  const Outcome outcome = run_program(dir.path().string());
  close(holder);
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(outcome.out, "Setting phasers to stun... (port 3000) (ctrl-c to quit)\n");
  // The migration's lines, then the bind failure as the last line.
  EXPECT_TRUE(outcome.err.starts_with("Migrating: ")) << outcome.err;
  const std::size_t last_line = outcome.err.rfind('\n', outcome.err.size() - 2);
  EXPECT_EQ(outcome.err.compare(last_line + 1, 8, "tabulo: "), 0) << outcome.err;
  EXPECT_TRUE(outcome.err.ends_with("\n")) << outcome.err;
}

TEST(Program, FailedMigrationEndsBeforeAnythingElse) {
  testing_support::TempDir dir;
  std::filesystem::create_directory(dir.path() / "database");  // SQLite cannot open a directory
  const Outcome outcome = run_program(dir.path().string());
  EXPECT_EQ(outcome.exit_status, 1);
  // Nothing on standard output shows that the migration runs before the start-up line is written.
  EXPECT_EQ(outcome.out, "");
  EXPECT_TRUE(outcome.err.starts_with("tabulo: SQLite3 returned ")) << outcome.err;
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
}

const char* const kTableTexts[] = {
    R"(CREATE TABLE "user"("id" INTEGER PRIMARY KEY,"creation" TIMESTAMP NOT NULL,"email" VARCHAR NOT NULL,"name" VARCHAR NOT NULL,CONSTRAINT "email_key" UNIQUE ("email")))",
    R"(CREATE TABLE "payment"("id" INTEGER PRIMARY KEY,"user_id" INTEGER NOT NULL REFERENCES "user","creation" TIMESTAMP NOT NULL,"name" VARCHAR NOT NULL,"cost" INTEGER NOT NULL))",
    R"(CREATE TABLE "sign_in"("id" INTEGER PRIMARY KEY,"token" VARCHAR NOT NULL,"creation" TIMESTAMP NOT NULL,"email" VARCHAR NOT NULL,"is_used" BOOLEAN NOT NULL,CONSTRAINT "uniq_token" UNIQUE ("token")))",
};

// The reply to GET "/" from the program on port 3000, retried until it listens.
testing_support::HttpReply get_page() {
  const auto deadline = std::chrono::steady_clock::now() + kListenWait;
  for (;;) {
    try {
      testing_support::HttpClient client(3000);
      return client.request("GET", "/");
    } catch (const std::exception&) {
      if (std::chrono::steady_clock::now() > deadline) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

TEST(Program, CreatesTheDatabaseOnceAndServesThePage) {
  testing_support::TempDir dir;
  testing_support::HttpReply page;
  const Outcome first = run_program(dir.path().string(), [&] { page = get_page(); });
  EXPECT_EQ(first.out, "Setting phasers to stun... (port 3000) (ctrl-c to quit)\n");
  std::string lines;
  for (const char* text : kTableTexts) lines += std::string("Migrating: ") + text + "\n";
  // Exact equality also fixes the order of the tables and rules out extra output.
  EXPECT_EQ(first.err, lines);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.header("Server"), "tabulo");
  EXPECT_EQ(page.body, view::page());

  // Read after the program has ended; ordering by rowid gives the tables in the order they were
  // created.
  const auto stored = model::run_db(dir.file("database"), [](model::Connection& c) {
    return c.query("SELECT name, sql FROM sqlite_master WHERE type='table' ORDER BY rowid");
  });
  // Must stop the test on a mismatch, because the loop below indexes `kTableTexts` by row.
  ASSERT_EQ(stored.size(), 3u);
  for (std::size_t k = 0; k < stored.size(); ++k) {
    EXPECT_EQ(std::get<std::string>(stored[k][1]), kTableTexts[k]);
  }

  // The same directory again: silence on standard error means the stored schema was taken as
  // complete and no statement ran a second time.
  const Outcome second = run_program(dir.path().string(), [] { get_page(); });
  EXPECT_EQ(second.out, "Setting phasers to stun... (port 3000) (ctrl-c to quit)\n");
  EXPECT_EQ(second.err, "");
}

// A database replaced by a file that is not one, before anything was written, is reported by
// the next action as it would be without the connection the program holds, and the file is
// left as it is.
TEST(Program, ReportsADatabaseReplacedByAFileThatIsNoneAsBefore) {
  testing_support::TempDir dir;
  const std::string text = "this is not an SQLite file, just some text\n";
  testing_support::HttpReply reply;
  const Outcome outcome = run_program(dir.path().string(), [&] {
    get_page();
    testing_support::write_file(dir.file("database"), text);
    reply = testing_support::HttpClient(3000).request(
        "POST", "/user/add", {testing_support::kFormContentType}, "email=a@example.org&name=A");
  });
  EXPECT_EQ(outcome.out, "Setting phasers to stun... (port 3000) (ctrl-c to quit)\n");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body,
            "<h1>500 Internal Server Error</h1>SQLite3 returned ErrorNotAConnection while "
            "attempting to perform prepare \"PRAGMA journal_mode=WAL;\": file is not a database");
  EXPECT_EQ(testing_support::read_file(dir.file("database")), text);
}

TEST(Program, FileThatIsNoDatabaseEndsTheStart) {
  testing_support::TempDir dir;
  testing_support::write_file(dir.file("database"), "this is not an SQLite file, just some text\n");
  const Outcome outcome = run_program(dir.path().string());
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(outcome.out, "");
  // SQLite opens a file without reading its header, so the error appears only when the first
  // statement is prepared, and the message names that statement.
  EXPECT_EQ(outcome.err,
            "tabulo: SQLite3 returned ErrorNotAConnection while attempting to perform prepare "
            "\"PRAGMA journal_mode=WAL;\": file is not a database\n");
}

}  // namespace

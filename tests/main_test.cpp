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
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace {

struct Outcome {
  int exit_status = -1;
  std::string out, err;
};

// Runs the built program in `dir`, waiting at most a few seconds for it to end.
Outcome run_program(const std::string& dir) {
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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int open_pipes = 2;
  while (open_pipes > 0 && std::chrono::steady_clock::now() < deadline) {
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
  if (bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) listen(holder, 1);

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
  EXPECT_EQ(outcome.out, "");
  EXPECT_TRUE(outcome.err.starts_with("tabulo: SQLite3 returned ")) << outcome.err;
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
}

}  // namespace

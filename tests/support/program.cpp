/*
 * Starts the program as a child process, polls it over HTTP until it serves, and signals and reaps
 * it at the end. pid_ ties the steps together: it is set back to -1 as soon as the child is
 * reaped, so that a later end() cannot signal an unrelated process that got the same number.
 */
#include "support/program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "support/http_client.hpp"

namespace testing_support {

Program::Program(const TempDir& dir, const std::string& log,
                 std::optional<std::uint64_t> open_file_limit, bool interrupt_ignored)
    : err_path_(dir.file(log + ".err")) {
  const std::string out_path = dir.file(log + ".out");
  const std::string work = dir.path().string();
  pid_ = fork();
  if (pid_ == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(work.c_str()) != 0)
      _exit(127);
    if (open_file_limit) {
      const rlimit limit{*open_file_limit, *open_file_limit};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    // An ignored signal stays ignored across exec, which a handler would not.
    if (interrupt_ignored) signal(SIGINT, SIG_IGN);
    execl(TABULO_BINARY, "tabulo", static_cast<char*>(nullptr));
    _exit(127);
  }
}

bool Program::wait_until_serving(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // With WNOHANG the result is 0 while the child still runs; otherwise it has ended and this
    // call has reaped it.
    if (waitpid(pid_, nullptr, WNOHANG) != 0) {
      pid_ = -1;
      return false;
    }
    try {
      if (HttpClient(3000).request("GET", "/").status == 200) return true;
    } catch (const std::exception&) {
      // not listening yet
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int Program::end(int signal) {
  // Passing -1 on to kill() would signal every process the test may signal.
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool port_3000_answers() {
  try {
    // Connecting is the whole check; no request is sent.
    HttpClient client(3000);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace testing_support

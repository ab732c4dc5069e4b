// Program: the built tabulo program running in a test's directory (it listens on port 3000, so
// the tests that use it run one at a time), its standard output and error going to
// "<log>.out" and "<log>.err" there. It can be given a soft and hard open-file limit of its
// own, and be started with SIGINT ignored, as a shell script's "tabulo &" starts it. The
// destructor kills it if it still runs.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace testing_support {

class Program {
 public:
  Program(const TempDir& dir, const std::string& log,
          std::optional<std::uint64_t> open_file_limit = {}, bool interrupt_ignored = false);
  ~Program() { end(SIGKILL); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Waits until the program answers GET "/"; false when it ended or did not answer within
  // `limit`.
  bool wait_until_serving(std::chrono::milliseconds limit = std::chrono::seconds(120));

  // Sends `signal` and waits for the program to end (nothing when it has ended already).
  // Returns its exit status, or -1 when it ended by a signal or had ended already.
  int end(int signal);

  std::string err() const { return read_file(err_path_); }

 private:
  std::string err_path_;
  pid_t pid_ = -1;
};

// Whether something accepts connections on port 3000 already.
bool port_3000_answers();

}  // namespace testing_support

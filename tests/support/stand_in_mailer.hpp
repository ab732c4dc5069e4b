// StandInMailer: a small executable shell script that takes the place of the mail transfer
// program in tests.
//
// The constructor writes the script "sendmail" into `dir` (which must outlive the value). When
// started, the script records its arguments and its standard input into files beside itself and
// then behaves as asked: it exits with the chosen status, exits at once without reading its
// input, or, after reading its input, sleeps until it is killed, either by itself or after
// starting a child that sleeps too (whose pid it records). program() is the path to put
// into Config::mail_program. The constructor throws std::runtime_error when the script cannot
// be written.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class StandInMailer {
 public:
  enum class Behaviour {
    kReadThenExit,           // records arguments and input, then exits with exit_status
    kExitWithoutReading,     // records arguments, then exits with exit_status at once
    kReadThenHang,           // records arguments and input, then sleeps until killed
    kReadThenHangWithChild,  // as kReadThenHang, with a sleeping child whose pid it records
  };

  explicit StandInMailer(const std::filesystem::path& dir, int exit_status = 0,
                         Behaviour behaviour = Behaviour::kReadThenExit);

  const std::string& program() const { return program_; }

  // Whether the script has been started (its arguments have been recorded).
  bool ran() const;
  // The arguments of the last run, without the program name.
  std::vector<std::string> arguments() const;
  // The standard input of the last run, byte for byte (complete once the script has ended).
  std::string input() const;
  // The pid of the child that kReadThenHangWithChild started, once it has been recorded.
  std::optional<pid_t> child_pid() const;

 private:
  std::string program_;
  std::string arguments_file_;
  std::string input_file_;
  std::string child_file_;
};

}  // namespace testing_support

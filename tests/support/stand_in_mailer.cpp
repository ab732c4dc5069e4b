#include "support/stand_in_mailer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/temp_dir.hpp"

namespace testing_support {

namespace {

// The text as one single-quoted shell word.
std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Writes an executable file through a close-on-exec descriptor, so that no concurrently started
// child keeps it open for writing (which would make executing it fail with ETXTBSY).
void write_executable(const std::string& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    }
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

StandInMailer::StandInMailer(const std::filesystem::path& dir, int exit_status, Behaviour behaviour)
    : program_((dir / "sendmail").string()),
      arguments_file_((dir / "sendmail.arguments").string()),
      input_file_((dir / "sendmail.input").string()),
      child_file_((dir / "sendmail.child").string()) {
  std::string script = "#!/bin/sh\n";
  // One argument per NUL-terminated record; written to a temporary name first so that ran()
  // sees either nothing or all of them.
  script += "{ [ \"$#\" -eq 0 ] || printf '%s\\0' \"$@\"; } > " +
            shell_quote(arguments_file_ + ".part") + "\n";
  script +=
      "mv " + shell_quote(arguments_file_ + ".part") + " " + shell_quote(arguments_file_) + "\n";
  if (behaviour != Behaviour::kExitWithoutReading) {
    script += "cat > " + shell_quote(input_file_) + "\n";
  }
  if (behaviour == Behaviour::kReadThenHang) {
    script += "exec sleep 3600\n";  // exec: killing the script's process ends the sleep itself
  } else if (behaviour == Behaviour::kReadThenHangWithChild) {
    // The pid goes to a temporary name first, so that child_pid() never reads half of it.
    script += "sleep 3600 &\n";
    script += "echo $! > " + shell_quote(child_file_ + ".part") + "\n";
    script += "mv " + shell_quote(child_file_ + ".part") + " " + shell_quote(child_file_) + "\n";
    script += "wait\n";
  } else {
    script += "exit " + std::to_string(exit_status) + "\n";
  }
  write_executable(program_, script);
}

bool StandInMailer::ran() const { return std::filesystem::exists(arguments_file_); }

std::vector<std::string> StandInMailer::arguments() const {
  const std::string recorded = read_file(arguments_file_);
  std::vector<std::string> arguments;
  for (std::size_t start = 0, end; (end = recorded.find('\0', start)) != std::string::npos;
       start = end + 1) {
    arguments.push_back(recorded.substr(start, end - start));
  }
  return arguments;
}

std::string StandInMailer::input() const { return read_file(input_file_); }

std::optional<pid_t> StandInMailer::child_pid() const {
  const std::string recorded = read_file(child_file_);
  try {
    return static_cast<pid_t>(std::stol(recorded));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace testing_support

/*
 * Swaps descriptor 1 for a file and back, flushing stdio before each swap so that buffered text
 * lands where it was printed.
 */
#include "support/stdout_redirect.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace testing_support {

StdoutRedirect::StdoutRedirect(const std::string& path) : saved_(::dup(STDOUT_FILENO)) {
  std::fflush(stdout);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
}

StdoutRedirect::~StdoutRedirect() {
  std::fflush(stdout);
  // Otherwise a failed write to the file would leave the error flag set on stdout.
  std::clearerr(stdout);
  ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
}

}  // namespace testing_support

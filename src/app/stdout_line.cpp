/*
 * Joins the text and its line feed in one buffer, so that a single fwrite carries the whole line.
 */
#include "app/stdout_line.hpp"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace app {

void write_stdout_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
    // Saved first because later library calls may change errno.
    const int error = errno;
    std::clearerr(stdout);
    throw std::system_error(error, std::system_category(), "cannot write to standard output");
  }
}

}  // namespace app

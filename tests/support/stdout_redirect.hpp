// StdoutRedirect: sends file descriptor 1 into a file for the value's lifetime, so that a test
// can read what the code under test wrote to standard output (also from another thread).
#pragma once

#include <string>

namespace testing_support {

class StdoutRedirect {
 public:
  explicit StdoutRedirect(const std::string& path);
  ~StdoutRedirect();
  StdoutRedirect(const StdoutRedirect&) = delete;
  StdoutRedirect& operator=(const StdoutRedirect&) = delete;

 private:
  int saved_;
};

}  // namespace testing_support

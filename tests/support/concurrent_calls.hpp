// Calls a function from several threads released at the same moment, and collects what each
// call returned: for values made on first use, which requests on other threads may be the
// first to ask for at once.
#pragma once

#include <cstddef>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

inline std::vector<std::string> concurrent_calls(const std::function<std::string()>& call,
                                                 std::size_t threads = 8) {
  std::vector<std::string> seen(threads);
  std::latch start(static_cast<std::ptrdiff_t>(threads));
  std::vector<std::thread> callers;
  for (std::string& value : seen) {
    callers.emplace_back([&] {
      start.arrive_and_wait();
      value = call();
    });
  }
  for (std::thread& caller : callers) caller.join();
  return seen;
}

}  // namespace testing_support

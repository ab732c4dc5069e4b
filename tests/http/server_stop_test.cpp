// Stopping the server: stop() from another thread, the periodic tasks, and the signals in a
// process of their own.
#include <utility>  // before Asio (Boost 1.74)

#include "http/server.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

namespace http {
namespace {

using boost::asio::awaitable;
using testing_support::format_request;
using testing_support::HttpClient;
using namespace std::chrono_literals;

constexpr std::size_t kBigReply = 16 * 1024 * 1024;  // far more than the socket buffers hold

// Whether the server ended the connection in the middle of a reply.
bool cut_short(HttpClient& client) {
  try {
    client.read_reply();
    return false;
  } catch (const std::runtime_error& e) {
    return std::string(e.what()).find("closed") != std::string::npos;
  }
}

TEST(ServerStop, StopCutsEveryConnectionAndRunReturnsRunEveryRunsMeanwhile) {
  testing_support::TempDir dir;
  const RouteTable routes = {
      {"GET", "/wait",  // waits without holding the thread, far longer than the test
       [](Action&) -> awaitable<void> {
         boost::asio::steady_timer never(co_await boost::asio::this_coro::executor, 1h);
         co_await never.async_wait(boost::asio::use_awaitable);
       }},
      {"GET", "/big",
       [](Action& a) -> awaitable<void> {
         a.html(std::string(kBigReply, 'b'));
         co_return;
       }},
  };
  Server server(testing_support::test_config(dir.path()).http, routes);
  std::atomic<int> runs{0};
  server.run_every(10ms, [&] { ++runs; });
  std::promise<void> returned;
  std::future<void> done = returned.get_future();
  std::thread thread([&] {
    server.run();
    returned.set_value();
  });

  HttpClient idle(server.port());
  EXPECT_EQ(idle.request("GET", "/missing").status, 404);
  HttpClient partial(server.port());
  partial.send("GET / HT");
  HttpClient waiting(server.port());
  waiting.send(format_request("GET", "/wait", {}, ""));
  HttpClient not_reading(server.port());
  not_reading.send(format_request("GET", "/big", {}, ""));
  for (int i = 0; i < 3000 && runs < 3; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(runs, 3);

  server.stop();
  // A thread left running ends the test through std::terminate instead of a hang.
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
  thread.join();
  EXPECT_TRUE(idle.closed_by_server());
  EXPECT_TRUE(partial.closed_by_server());
  EXPECT_TRUE(waiting.closed_by_server());
  EXPECT_TRUE(cut_short(not_reading));
}

// A server in a process of its own, forked while the test process has no other thread. It
// starts with SIGINT ignored, as a program started with "&" from a script does, stops on
// signals, and reports on a pipe: its port, then a byte when /block begins, whose handler then
// holds the server's thread for a minute. The process exits with 0 when run() returns.
class ServerProcess {
 public:
  ServerProcess() {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ends[0]);
      serve(dir_, ends[1]);
    }
    ::close(ends[1]);
    report_ = ends[0];
  }
  ~ServerProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(report_);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Reads `size` bytes of the report, waiting at most a minute for each piece.
  bool read_report(void* out, std::size_t size) {
    char* at = static_cast<char*>(out);
    while (size > 0) {
      pollfd p{report_, POLLIN, 0};
      if (::poll(&p, 1, 60000) != 1) return false;
      const ssize_t n = ::read(report_, at, size);
      if (n <= 0) return false;
      at += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  std::uint16_t port() {
    std::uint16_t port = 0;
    if (!read_report(&port, sizeof port)) throw std::runtime_error("no port reported");
    return port;
  }

  void signal(int number) { ::kill(pid_, number); }

  // The wait status once the process has ended, within a minute; nullopt when it has not.
  std::optional<int> ended() {
    for (int i = 0; i < 6000; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

 private:
  [[noreturn]] static void serve(const testing_support::TempDir& dir, int report) {
    std::signal(SIGINT, SIG_IGN);
    try {
      const RouteTable routes = {
          {"GET", "/block",
           [report](Action& a) -> awaitable<void> {
             const char began = 'b';
             if (::write(report, &began, 1) != 1) _exit(4);
             std::this_thread::sleep_for(60s);
             a.html("late");
             co_return;
           }},
      };
      Server server(testing_support::test_config(dir.path()).http, routes);
      const std::uint16_t port = server.port();
      if (::write(report, &port, sizeof port) != sizeof port) _exit(4);
      server.stop_on_signals();
      server.run();
    } catch (...) {
      _exit(3);
    }
    _exit(0);
  }

  testing_support::TempDir dir_;  // made before the fork: the child ends without removing it
  pid_t pid_ = -1;
  int report_ = -1;
};

TEST(StopOnSignals, FirstSignalStopsTheServerAlsoWhenItWasIgnoredAtStart) {
  for (int number : {SIGINT, SIGTERM}) {
    ServerProcess process;
    HttpClient client(process.port());
    EXPECT_EQ(client.request("GET", "/missing").status, 404);
    process.signal(number);
    const auto status = process.ended();
    ASSERT_TRUE(status) << number;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << number << ": " << *status;
    EXPECT_TRUE(client.closed_by_server()) << number;
  }
}

TEST(StopOnSignals, SecondSignalEndsTheProcessAtOnceEvenWhileTheServerIsBusy) {
  ServerProcess process;
  HttpClient client(process.port());
  client.send(format_request("GET", "/block", {}, ""));
  char began = 0;
  ASSERT_TRUE(process.read_report(&began, 1));
  process.signal(SIGINT);
  process.signal(SIGTERM);
  const auto status = process.ended();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
}

}  // namespace
}  // namespace http

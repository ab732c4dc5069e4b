#include <utility>  // before Asio (Boost 1.74)

#include "http/server.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

namespace http {
namespace {

using boost::asio::awaitable;
using testing_support::format_request;
using testing_support::HttpClient;
using testing_support::kFormContentType;
using namespace std::chrono_literals;

// The idle limit of the tests about idleness; every other test keeps the production limit, so
// that a stall of the test thread between connect and request cannot look like an idle client.
constexpr auto kIdle = 500ms;
constexpr std::size_t kBigReply = 16 * 1024 * 1024;
// How long /hold answers: longer than Settings::displace_after.
constexpr auto kHold = 2s;

Handler throwing(std::function<void()> f) {
  return [f](Action&) -> awaitable<void> {
    f();
    co_return;
  };
}

std::vector<Route> server_routes() {
  return {
      {"GET", "/",
       [](Action& a) -> awaitable<void> {
         a.html("ok");
         co_return;
       }},
      {"POST", "/form",
       [](Action& a) -> awaitable<void> {
         a.html(a.param("a").text());
         co_return;
       }},
      {"POST", "/ignore",
       [](Action& a) -> awaitable<void> {
         a.html("ignored");
         co_return;
       }},
      {"GET", "/slow",
       [](Action& a) -> awaitable<void> {
         std::this_thread::sleep_for(2 * kIdle);  // longer than the idle limit of the idle tests
         a.html("slow");
         co_return;
       }},
      {"GET", "/slow-big",
       [](Action& a) -> awaitable<void> {
         std::this_thread::sleep_for(2 * kIdle);
         a.html(std::string(kBigReply, 'b'));  // far more than one socket write takes
         co_return;
       }},
      {"GET", "/hold",  // waits without holding the server's thread
       [](Action& a) -> awaitable<void> {
         boost::asio::steady_timer hold(co_await boost::asio::this_coro::executor, kHold);
         co_await hold.async_wait(boost::asio::use_awaitable);
         a.html("held");
       }},
      {"GET", "/cookie",
       [](Action& a) -> awaitable<void> {
         a.html(a.header("Cookie").value_or("none"));
         co_return;
       }},
      {"GET", "/crash", throwing([] { throw std::runtime_error("handler bug"); })},
      {"GET", "/vanished",
       throwing([] { throw boost::system::system_error(boost::asio::error::connection_reset); })},
      {"GET", "/pipe",
       throwing([] { throw std::system_error(EPIPE, std::generic_category(), "write"); })},
      {"GET", "/invalid-argument",
       throwing([] { throw std::system_error(EINVAL, std::generic_category(), "ioctl"); })},
      {"GET", "/killed",
       throwing([] { throw boost::system::system_error(boost::asio::error::operation_aborted); })},
      {"GET", "/injection",
       [](Action& a) -> awaitable<void> {
         a.set_header("Location", "/\r\nSet-Cookie: SESSION=forged");
         co_return;
       }},
  };
}

class ServerTest : public ::testing::Test {
 protected:
  explicit ServerTest(std::function<void(Settings&)> adjust = {}) {
    app::Config config = testing_support::test_config(dir.path());
    if (adjust) adjust(config.http);
    server = std::make_unique<testing_support::TestServer>(config, server_routes());
  }

  // The reply to a request on a fresh connection, and what the server logged meanwhile.
  std::pair<testing_support::HttpReply, std::string> logged(std::string_view target) {
    HttpClient client = server->connect();
    ::testing::internal::CaptureStderr();
    auto reply = client.request("GET", target);
    EXPECT_TRUE(client.closed_by_server()) << target;
    return {reply, ::testing::internal::GetCapturedStderr()};
  }

  testing_support::TempDir dir;
  std::unique_ptr<testing_support::TestServer> server;
};

TEST_F(ServerTest, ConnectionsPersistAcrossRequests) {
  HttpClient client = server->connect();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(client.request("GET", "/").body, "ok");
  // Pipelined: two requests in one write, answered in order.
  client.send(format_request("POST", "/form", {kFormContentType}, "a=1") +
              format_request("POST", "/form", {kFormContentType}, "a=2"));
  EXPECT_EQ(client.read_reply().body, "1");
  EXPECT_EQ(client.read_reply().body, "2");
  // A client asking to close gets its reply and then the end of the stream.
  const auto last = client.request("GET", "/", {{"Connection", "close"}});
  EXPECT_EQ(last.body, "ok");
  EXPECT_EQ(last.header("Connection"), "close");
  EXPECT_TRUE(client.closed_by_server());
}

TEST_F(ServerTest, Http10ClosesUnlessAskedToKeepAlive) {
  HttpClient client = server->connect();
  client.send("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  const auto kept = client.read_reply();
  EXPECT_EQ(kept.header("Connection"), "keep-alive");
  client.send("GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(client.read_reply().body, "ok");
  EXPECT_TRUE(client.closed_by_server());
}

class IdleLimitTest : public ServerTest {
 protected:
  IdleLimitTest() : ServerTest([](Settings& settings) { settings.idle_limit = kIdle; }) {}
};

TEST_F(IdleLimitTest, IdleConnectionIsClosedButHandlerTimeDoesNotCount) {
  HttpClient silent = server->connect();
  EXPECT_TRUE(silent.closed_by_server(10 * kIdle));

  HttpClient slow = server->connect();
  EXPECT_EQ(slow.request("GET", "/slow").body, "slow");
  EXPECT_EQ(slow.request("GET", "/").body,
            "ok");  // still open after a handler longer than the limit
  EXPECT_TRUE(slow.closed_by_server(10 * kIdle));

  // A request trickling in more slowly than the limit is cut off.
  HttpClient trickle = server->connect();
  trickle.send("GET / HT");
  EXPECT_TRUE(trickle.closed_by_server(10 * kIdle));
}

TEST_F(IdleLimitTest, LimitStartsAfreshWhenTheReplyStartsGoingOut) {
  // The handler works for longer than the limit; its reply needs many socket writes.
  HttpClient client(server->port(), 60s);
  const auto reply = client.request("GET", "/slow-big");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body.size(), kBigReply);
}

TEST_F(IdleLimitTest, LimitStartsAfreshWithEveryPieceReceived) {
  // Six pieces, each well within the limit of the one before, together far longer than it.
  const std::string request = format_request("GET", "/", {}, "");
  HttpClient client = server->connect();
  const std::size_t piece = request.size() / 6 + 1;
  for (std::size_t at = 0; at < request.size(); at += piece) {
    if (at > 0) std::this_thread::sleep_for(kIdle * 3 / 5);
    client.send(std::string_view(request).substr(at, piece));
  }
  EXPECT_EQ(client.read_reply().body, "ok");
}

constexpr auto kHeaderDeadline = 1s;

class HeaderDeadlineTest : public ServerTest {
 protected:
  HeaderDeadlineTest()
      : ServerTest([](Settings& settings) { settings.header_deadline = kHeaderDeadline; }) {}
};

TEST_F(HeaderDeadlineTest, HeaderStillTricklingAtTheDeadlineIsClosedEachRequestHasItsOwn) {
  // The deadline counts from a request's first byte, not from the connection's start.
  HttpClient client = server->connect();
  EXPECT_EQ(client.request("GET", "/").body, "ok");
  std::this_thread::sleep_for(kHeaderDeadline * 3 / 2);
  EXPECT_EQ(client.request("GET", "/").body, "ok");
  // A byte every 100 ms, far within the idle limit, and the header never ends.
  client.send("GET / HTTP/1.1\r\nHost: x\r\nX: ");
  bool closed = false;
  for (int i = 0; i < 600 && !closed; ++i) {
    try {
      client.send("a");
    } catch (const std::runtime_error&) {
      break;  // the server is gone
    }
    closed = client.closed_by_server(100ms);
  }
  EXPECT_TRUE(closed);
}

// A full server whose connections never finish a header and are never closed for idleness:
// only displacement makes room for a new client.
class FullServerTest : public ServerTest {
 protected:
  FullServerTest()
      : ServerTest([](Settings& settings) {
          settings.max_connections = 3;
          settings.idle_limit = 10min;
          settings.header_deadline = 10min;
        }) {}
  void SetUp() override { ASSERT_EQ(server->server().connection_cap(), 3u); }

  // A new connection that has sent part of a header.
  std::unique_ptr<HttpClient> partial_header() {
    auto client = std::make_unique<HttpClient>(server->port());
    client->send("GET / HTTP/1.1\r\nHost: x\r\nX: ");
    return client;
  }
};

TEST_F(FullServerTest, NewClientDisplacesAnIdleConnectionFirstThenTheOldestPartialHeader) {
  const auto oldest_partial = partial_header();
  HttpClient idle = server->connect();
  EXPECT_EQ(idle.request("GET", "/").body, "ok");
  const auto partial = partial_header();

  std::this_thread::sleep_for(server->config().http.displace_after * 3 / 2);

  HttpClient first = server->connect();
  EXPECT_EQ(first.request("GET", "/").body, "ok");
  EXPECT_TRUE(idle.closed_by_server());
  first.send(format_request("GET", "/hold", {}, ""));
  HttpClient second = server->connect();
  EXPECT_EQ(second.request("GET", "/").body, "ok");
  EXPECT_TRUE(oldest_partial->closed_by_server());
  partial->send("1\r\n\r\n");
  EXPECT_EQ(partial->read_reply().body, "ok");
  EXPECT_EQ(first.read_reply().body, "held");
}

TEST_F(FullServerTest, ConnectionsAnsweringARequestAreNeverDisplaced) {
  std::vector<std::unique_ptr<HttpClient>> holding;
  for (int i = 0; i < 3; ++i) {
    holding.push_back(std::make_unique<HttpClient>(server->port()));
    holding.back()->send(format_request("GET", "/hold", {{"Connection", "close"}}, ""));
  }
  HttpClient waiting = server->connect();  // waits for a place until a reply has gone out
  waiting.send(format_request("GET", "/", {}, ""));
  for (const auto& client : holding) EXPECT_EQ(client->read_reply().body, "held");
  EXPECT_EQ(waiting.read_reply().body, "ok");
}

TEST_F(ServerTest, UnreadBodyUpToTheDrainLimitKeepsTheConnection) {
  auto plain = [](std::string method, std::string target, std::size_t size) {
    return format_request(method, target, {{"Content-Type", "text/plain"}}, std::string(size, 'x'));
  };
  auto chunked = [](std::size_t size) {
    char length[32];
    std::snprintf(length, sizeof length, "%zx\r\n", size);
    return "POST /ignore HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
           std::string(length) + std::string(size, 'x') + "\r\n0\r\n\r\n";
  };
  struct Case {
    std::string request;
    int status;
    bool kept;
  };
  const std::vector<Case> cases = {
      {plain("POST", "/ignore", 8192), 200, true},
      {plain("POST", "/ignore", 8193), 200, false},
      {plain("GET", "/", 100), 200, true},
      {plain("GET", "/nowhere", 9000), 404, false},
      {chunked(8000), 200, true},
      {chunked(9000), 200, false},
  };
  for (const auto& c : cases) {
    const std::string what = c.request.substr(0, c.request.find('\r'));
    HttpClient client = server->connect();
    client.send(c.request);
    const auto reply = client.read_reply();
    EXPECT_EQ(reply.status, c.status) << what;
    if (c.kept) {
      EXPECT_FALSE(reply.header("Connection")) << what;
      EXPECT_EQ(client.request("GET", "/").body, "ok") << what;
    } else {
      // Whenever the server closes after a reply, the reply says so.
      EXPECT_EQ(reply.header("Connection"), "close") << what;
      EXPECT_TRUE(client.closed_by_server()) << what;
    }
  }
}

TEST_F(ServerTest, ExpectContinueIsAnsweredWhenTheBodyIsWanted) {
  HttpClient client = server->connect();
  client.send(
      "POST /form HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 3\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(client.read_reply(true).status, 100);
  client.send("a=7");
  EXPECT_EQ(client.read_reply().body, "7");

  // Not wanted: the reply comes at once, and the connection cannot stay in step.
  client.send(
      "POST /ignore HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(client.read_reply().body, "ignored");
  EXPECT_TRUE(client.closed_by_server());
}

TEST_F(ServerTest, LimitsAndInvalidRequestsAreRefusedAndClosed) {
  struct Case {
    std::string request;
    int status;
  };
  const std::string big_form(64 * 1024 + 1, 'a');
  const std::string flood(64 * 1024, 'a');  // far past the header limit; no line end
  const std::string chunked_post =
      "POST /ignore HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::vector<Case> cases = {
      {"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(17 * 1024, 'a') + "\r\n\r\n", 431},
      {"GET /" + std::string(17 * 1024, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 431},
      {"POST /form HTTP/1.1\r\nHost: x\r\nContent-Length: 65537\r\n\r\n", 413},
      {"POST /form HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Transfer-Encoding: chunked\r\n\r\n10001\r\n" +
           big_form + "\r\n0\r\n\r\n",
       413},
      {"GARBAGE\r\n\r\n", 400},
      {"GET / HTTP/2.0\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nBad Header\r\n\r\n", 400},
      {"POST /form HTTP/1.1\r\nHost: x\r\nContent-Length: x\r\n\r\n", 400},
      {"POST /form HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
       400},
      // A chunk-size line or a trailer that never ends, read for a form or only drained.
      {"POST /form HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Transfer-Encoding: chunked\r\n\r\n1;" +
           flood,
       400},
      {chunked_post + "1;" + flood, 400},
      {chunked_post + "1\r\nx\r\n1;" + flood, 400},
      {chunked_post + "1\r\nx\r\n0\r\nX-Trailer: " + flood, 431},
      {chunked_post + "0\r\n" + flood, 431},
      // An HTTP/1.1 request names its host once; no request names two (HTTP/1.0 needs none).
      {"GET / HTTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nhost: y\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nHost: x\r\n\r\n", 400},
      {"GET / HTTP/1.0\r\nHost: x\r\nHost: y\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    HttpClient client = server->connect();
    client.send(c.request);
    const auto reply = client.read_reply();
    EXPECT_EQ(reply.status, c.status) << c.request.substr(0, 60);
    EXPECT_EQ(reply.header("Content-Length"), "0");
    EXPECT_TRUE(reply.header("Date"));
    EXPECT_EQ(reply.header("Server"), "tabulo");
    EXPECT_TRUE(client.closed_by_server()) << c.request.substr(0, 60);
  }
  EXPECT_EQ(server->connect().request("GET", "/").body, "ok");  // and it keeps serving
}

TEST_F(ServerTest, TransferCodingThatDoesNotEndInChunkedIsRefused) {
  // The "body" holds a second request; it must never be answered as one.
  for (std::string coding : {"gzip", "chunked, gzip", "identity", "gzip\r\nContent-Length: 24"}) {
    HttpClient client = server->connect();
    ::testing::internal::CaptureStderr();
    client.send("POST /ignore HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: " + coding +
                "\r\n\r\n"
                "GET /crash HTTP/1.1\r\nHost: x\r\n\r\n");
    const auto reply = client.read_reply();
    EXPECT_EQ(reply.status, 400) << coding;
    EXPECT_EQ(reply.header("Connection"), "close") << coding;
    EXPECT_TRUE(client.closed_by_server()) << coding;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << coding;  // /crash never ran
  }
  // Chunked last is the framing the server reads.
  HttpClient client = server->connect();
  client.send(
      "POST /form HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Transfer-Encoding: gzip, chunked\r\n\r\n3\r\na=5\r\n0\r\n\r\n");
  EXPECT_EQ(client.read_reply().body, "5");
}

TEST_F(ServerTest, ClientVanishingMidRequestHarmsNothing) {
  for (std::string partial :
       {"GET / HT",
        "POST /form HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 10\r\n\r\na=1"}) {
    ::testing::internal::CaptureStderr();
    {
      HttpClient client = server->connect();
      client.send(partial);
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(server->connect().request("GET", "/").body, "ok");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

TEST_F(ServerTest, FailureOutsideOutsideStepsIsTheServerFailureReplyAndLogged) {
  const auto [reply, log] = logged("/crash");
  EXPECT_EQ(
      reply.printed(),
      "500 Internal Server Error\nContent-Type: text/plain; charset=utf-8\nContent-Length: 20\n"
      "Connection: close\nDate: <date>\nServer: tabulo\n\nSomething went wrong");
  EXPECT_EQ(log, "handler bug\n");

  // A reply header that would split the reply is such a failure too.
  const auto [injected, injection_log] = logged("/injection");
  EXPECT_EQ(injected.status, 500);
  EXPECT_FALSE(injected.header("Set-Cookie"));
  EXPECT_NE(injection_log, "");
}

TEST_F(ServerTest, QuietFailureKindsAreAnsweredButNotLogged) {
  for (std::string target : {"/vanished", "/pipe", "/invalid-argument", "/killed"}) {
    const auto [reply, log] = logged(target);
    EXPECT_EQ(reply.status, 500) << target;
    EXPECT_EQ(reply.body, "Something went wrong") << target;
    EXPECT_EQ(log, "") << target;
  }
}

TEST_F(ServerTest, InvalidUtf8HeaderReadByAHandlerIsAServerFailure) {
  HttpClient client = server->connect();
  EXPECT_EQ(client.request("GET", "/cookie", {{"Cookie", "SESSION=\xC3\xA9"}}).body,
            "SESSION=\xC3\xA9");
  ::testing::internal::CaptureStderr();
  const auto reply = client.request("GET", "/cookie", {{"Cookie", "SESSION=\xFF"}});
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, "Something went wrong");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Invalid UTF-8: cannot decode byte 0xFF at offset 8\n");
}

TEST(ServerStart, TakenPortIsReportedAsAFailure) {
  testing_support::TempDir dir;
  Settings settings = testing_support::test_config(dir.path()).http;
  Server first(settings, {});
  settings.port = first.port();
  EXPECT_THROW(Server(settings, {}), boost::system::system_error);
}

}  // namespace
}  // namespace http

/*
 * Runs one small handler for each way of replying and compares what a client receives over a real
 * connection. The fixture starts a server on the route table and connects a client, and most tests
 * compare the whole printed reply: status line, headers in order, blank line and body. The
 * expected texts thus also fix the order and the spelling of the headers. A handler and its
 * expected text belong together, since the Content-Length values count the bytes of the handler's
 * own strings.
 */
#include "http/action.hpp"

#include <regex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

namespace http {
namespace {

using boost::asio::awaitable;

// One route per reply kind and facility.
std::vector<Route> reply_routes() {
  // Each handler has to be a coroutine. Those that await nothing need their co_return for that; in
  // the others the co_await is enough.
  return {
      {"GET", "/json",
       [](Action& a) -> awaitable<void> {
         a.json(R"({"message":"hi"})");
         co_return;
       }},
      {"GET", "/json-typed",
       [](Action& a) -> awaitable<void> {
         // A content type set beforehand wins over the default of json(), and the reply keeps its
         // lower-case spelling.
         a.set_header("content-type", "application/vnd.x+json");
         a.json("[]");
         co_return;
       }},
      {"GET", "/html",
       [](Action& a) -> awaitable<void> {
         // html() leaves a status that was set earlier as it is, so the reply is a 403 with a
         // page.
         a.set_status(403);
         a.html("You need to be logged in to perform this action");
         co_return;
       }},
      {"POST", "/status", [](Action&) -> awaitable<void> { co_return; }},
      {"GET", "/redirect",
       [](Action& a) -> awaitable<void> {
         a.add_header("Set-Cookie", "SESSION=abc");
         // redirect() ends the handler: the html() below adds nothing and the reply has length 0.
         // Headers added before it are kept, and the blanks in the target reach the Location
         // header unchanged.
         a.redirect("/?signInError=The token is invalid.");
         a.html("not reached");
         co_return;
       }},
      {"GET", "/outside-failure",
       [](Action& a) -> awaitable<void> {
         a.add_header("Set-Cookie", "SESSION=abc");
         // An exception from the callable ends the handler too. Its text follows the heading of
         // the error page: 34 + 60 = 94 bytes.
         a.outside([] {
           throw std::runtime_error("SQLite3 returned ErrorBusy while attempting to perform step.");
         });
         a.html("not reached");
         co_return;
       }},
      {"GET", "/outside-async-failure",
       [](Action& a) -> awaitable<void> {
         co_await a.outside_async([]() -> awaitable<void> {
           // The co_return after the throw is never reached, but it makes the lambda a coroutine,
           // so the exception comes out of the co_await and not out of the call.
           throw std::runtime_error("the mail program is gone");
           co_return;
         });
         a.html("not reached");
       }},
      {"GET", "/outside-values",
       [](Action& a) -> awaitable<void> {
         // Both forms pass on the callable's result: 40 + 2 gives the body "42".
         const int sync = a.outside([] { return 40; });
         const int async = co_await a.outside_async([]() -> awaitable<int> { co_return 2; });
         a.html(std::to_string(sync + async));
       }},
      {"GET", "/fail",
       [](Action& a) -> awaitable<void> {
         // The error page keeps a content type that is already set, so this one goes out as
         // text/plain although its body has HTML tags.
         a.set_header("Content-Type", "text/plain");
         a.fail("explained");
         co_return;
       }},
      {"GET", "/headers",
       [](Action& a) -> awaitable<void> {
         // Adding keeps both lines, each in its own spelling. Setting ignores case when it looks
         // for the line to replace, so only "x-b: 2" is left.
         a.add_header("X-A", "1");
         a.add_header("x-a", "2");
         a.set_header("X-B", "1");
         a.set_header("x-b", "2");
         // Reads the request's header, not the reply's; of two lines with the same name the first
         // counts, here "one".
         a.html(a.header("x-test").value_or("none"));
         co_return;
       }},
  };
}

class ReplyKindsTest : public ::testing::Test {
 protected:
  std::string get(std::string_view target, const testing_support::HeaderList& headers = {}) {
    return client.request("GET", target, headers).printed();
  }

  // The order of these members matters: the server's settings need the directory and the client
  // needs the server's port. They are destroyed in reverse, so the client goes first and the
  // directory last.
  testing_support::TempDir dir;
  testing_support::TestServer server{testing_support::test_config(dir.path()), reply_routes()};
  testing_support::HttpClient client = server.connect();
};

TEST_F(ReplyKindsTest, EveryKindByteForByte) {
  // The printed form has a placeholder for the date, which makes whole replies comparable.
  const std::string tail = "Date: <date>\nServer: tabulo\n\n";
  EXPECT_EQ(get("/json"),
            "200 OK\nContent-Type: application/json; charset=utf-8\nContent-Length: 16\n" + tail +
                R"({"message":"hi"})");
  EXPECT_EQ(get("/json-typed"),
            "200 OK\ncontent-type: application/vnd.x+json\nContent-Length: 2\n" + tail + "[]");
  EXPECT_EQ(get("/html"),
            "403 Forbidden\nContent-Type: text/html; charset=utf-8\nContent-Length: 47\n" + tail +
                "You need to be logged in to perform this action");
  // A handler that sets nothing yields an empty 200 without a Content-Type.
  EXPECT_EQ(client.request("POST", "/status").printed(), "200 OK\nContent-Length: 0\n" + tail);
  EXPECT_EQ(get("/redirect"),
            "302 Found\nSet-Cookie: SESSION=abc\nLocation: /?signInError=The token is invalid.\n"
            "Content-Length: 0\n" +
                tail);
  EXPECT_EQ(get("/nowhere"), "404 Not Found\nContent-Type: text/html\nContent-Length: 29\n" + tail +
                                 "<h1>404: File Not Found!</h1>");
}

TEST_F(ReplyKindsTest, FailuresInsideOutsideStepsAreTheErrorPageWithHeadersKept) {
  const std::string tail = "Date: <date>\nServer: tabulo\n\n";
  EXPECT_EQ(
      get("/outside-failure"),
      "500 Internal Server Error\nSet-Cookie: SESSION=abc\nContent-Type: text/html; charset=utf-8\n"
      "Content-Length: 94\n" +
          tail +
          "<h1>500 Internal Server Error</h1>SQLite3 returned ErrorBusy while attempting to "
          "perform step.");
  EXPECT_EQ(
      get("/outside-async-failure"),
      "500 Internal Server Error\nContent-Type: text/html; charset=utf-8\nContent-Length: 58\n" +
          tail + "<h1>500 Internal Server Error</h1>the mail program is gone");
  EXPECT_EQ(get("/fail"),
            "500 Internal Server Error\nContent-Type: text/plain\nContent-Length: 43\n" + tail +
                "<h1>500 Internal Server Error</h1>explained");
  EXPECT_EQ(client.request("GET", "/outside-values").body, "42");
}

TEST_F(ReplyKindsTest, SetReplacesAddKeepsHeaderReadsIgnoreCase) {
  EXPECT_EQ(
      get("/headers", {{"X-Test", "one"}, {"x-test", "two"}}),
      "200 OK\nX-A: 1\nx-a: 2\nx-b: 2\nContent-Type: text/html; charset=utf-8\nContent-Length: 3\n"
      "Date: <date>\nServer: tabulo\n\none");
}

TEST_F(ReplyKindsTest, DateIsAnHttpDateInGmt) {
  // Taken from the header itself, since the printed form hides the date.
  const auto date = client.request("GET", "/json").header("Date");
  ASSERT_TRUE(date);
  EXPECT_TRUE(
      std::regex_match(*date, std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] "
                                         "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                         "[0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9] GMT")))
      << *date;
}

}  // namespace
}  // namespace http

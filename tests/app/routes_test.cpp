/*
 * Checks how a request path is cut into segments, how those segments select an entry of a route
 * table, and how the chosen handler finds its parameters. The first two tests call the decoding
 * and matching functions directly. The fixture tests send HTTP requests to a running server that
 * holds the small table from test_routes(), so method, path, parameter lookup and error replies
 * are exercised together. A request that matches no route and one whose handler declines end in
 * the same 404 page. The last test runs the application's own table instead.
 */
#include "app/routes.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/test_server.hpp"
#include "view/page.hpp"

namespace app {
namespace {

using boost::asio::awaitable;
using testing_support::kFormContentType;

TEST(DecodePathSegments, SplitsThenPercentDecodesEachSegment) {
  // Splitting comes before decoding, so the %2F in "/payment%2Fadd" stays inside one segment while
  // a literal slash separates two. A plus sign is left alone, an incomplete escape such as the
  // final "%" is kept as text, and a byte that is not valid UTF-8 becomes U+FFFD (EF BF BD).
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {}},
      {"/", {}},
      {"/css/reset.css", {"css", "reset.css"}},
      {"/payments/", {"payments", ""}},
      {"//etc/hosts", {"", "etc", "hosts"}},
      {"/payment%2Fadd", {"payment/add"}},
      {"/a+b%20c", {"a+b c"}},
      {"/%e2%82%ac", {"\xE2\x82\xAC"}},
      {"/%FFx", {"\xEF\xBF\xBDx"}},
      {"/100%", {"100%"}},
  };
  for (const auto& [path, segments] : cases) EXPECT_EQ(decode_path_segments(path), segments) << path;
}

TEST(PathMatches, TrailingSlashesMatchEmptyPiecesElsewhereDoNot) {
  struct Case {
    std::string request;
    std::string route;
    bool matches;
  };
  // Empty pieces at the end are ignored: "/payments//" still matches "/payments". At the front or
  // in the middle they count, so "/payment//add" yields payment, "", add and fails. An encoded
  // slash matches a route's real one, because "/payment%2Fadd" gives the single segment
  // "payment/add".
  const std::vector<Case> cases = {
      {"/payments", "/payments", true},
      {"/payments/", "/payments", true},
      {"/payments//", "/payments", true},
      {"//payments", "/payments", false},
      {"/payments/x", "/payments", false},
      {"/Payments", "/payments", false},
      {"/payment", "/payments", false},
      {"/payment/add", "/payment/add", true},
      {"/payment%2Fadd", "/payment/add", true},
      {"/payment//add", "/payment/add", false},
      {"/payment", "/payment/add", false},
      {"/", "/", true},
      {"", "/", true},
      {"//", "/", true},
      {"/payments", "/", false},
      {"/", "/payments", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_matches(decode_path_segments(c.request), c.route), c.matches) << c.request << " ~ " << c.route;
  }
}

// A table in the shape of the application's: handlers read their parameters, then reply.
std::vector<Route> test_routes() {
  return {
      {"GET", "/", [](Action& a) -> awaitable<void> { a.html("index"); co_return; }},
      {"GET", "/payments", [](Action& a) -> awaitable<void> { a.html("payments"); co_return; }},
      {"POST", "/payment/add",
       [](Action& a) -> awaitable<void> {
         // The name is read before the cost, so a request lacking both reports the name;
         // MissingParameterIsTheErrorPage relies on this order.
         auto name = a.param("name");
         auto cost = a.param_int("cost");
         a.html(name + "=" + std::to_string(cost));
         co_return;
       }},
      {"POST", "/echo",
       [](Action& a) -> awaitable<void> {
         a.html(a.param("first") + "|" + a.param("second"));
         co_return;
       }},
      {"GET", "/choice", [](Action& a) -> awaitable<void> {
         // Declining hands the request to the next entry with the same method and path, so the two
         // "/choice" entries must keep this order.
         if (a.param("which") == "first") a.html("first route");
         else a.decline();
         co_return;
       }},
      {"GET", "/choice", [](Action& a) -> awaitable<void> { a.html("second route"); co_return; }},
  };
}

class RoutingTest : public ::testing::Test {
 protected:
  testing_support::HttpReply post(std::string_view target, std::string_view content_type, std::string_view body) {
    return client.request("POST", target, {{"Content-Type", std::string(content_type)}}, body);
  }

  // Declaration order matters: the server is built from the directory's path and the client from
  // the server. Destruction runs in reverse, so the directory outlives both.
  testing_support::TempDir dir;
  testing_support::TestServer server{testing_support::test_config(dir.path()), test_routes()};
  testing_support::HttpClient client = server.connect();
};

TEST_F(RoutingTest, MethodAndPathSelectTheRoute) {
  struct Case {
    std::string method, target;
    int status;
    std::string body;
  };
  // The query plays no part in matching, and methods are compared with case, so "get" finds
  // nothing. The last case has no body and takes both parameters from the query.
  const std::vector<Case> cases = {
      {"GET", "/", 200, "index"},
      {"GET", "/payments", 200, "payments"},
      {"GET", "/payments/", 200, "payments"},
      {"GET", "/payments//", 200, "payments"},
      {"GET", "/payments?x=1", 200, "payments"},
      {"GET", "//payments", 404, "<h1>404: File Not Found!</h1>"},
      {"GET", "/payment//add", 404, "<h1>404: File Not Found!</h1>"},
      {"POST", "/payments", 404, "<h1>404: File Not Found!</h1>"},
      {"get", "/payments", 404, "<h1>404: File Not Found!</h1>"},
      {"POST", "/payment%2Fadd?name=x&cost=1", 200, "x=1"},
  };
  for (const auto& c : cases) {
    const auto reply = client.request(c.method, c.target);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(reply.body, c.body) << c.method << " " << c.target;
  }
}

TEST_F(RoutingTest, HeadDoesNotMatchGetRoutes) {
  const auto reply = client.request("HEAD", "/payments");
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.header("Content-Type"), "text/html");
  // A HEAD reply still announces the length of the body it leaves out: the 404 page is 29 bytes
  // long. The next request uses the same connection, where leftover body bytes would be read as
  // the start of its reply.
  EXPECT_EQ(reply.header("Content-Length"), "29");
  EXPECT_EQ(reply.body, "");
  EXPECT_EQ(client.request("GET", "/payments").body, "payments");  // no stray body bytes
}

TEST_F(RoutingTest, DecliningRoutePassesToTheNext) {
  EXPECT_EQ(client.request("GET", "/choice?which=first").body, "first route");
  EXPECT_EQ(client.request("GET", "/choice?which=other").body, "second route");
}

TEST_F(RoutingTest, ParametersComeFromTheBodyThenTheQuery) {
  struct Case {
    std::string target, content_type, body, reply;
  };
  const std::string multipart =
      "--B\r\nContent-Disposition: form-data; name=\"second\"\r\n\r\nmulti\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"first\"; filename=\"f.txt\"\r\n\r\nfile\r\n"
      "--B--\r\n";
  // Each name is looked up separately, in the body first and then in the query: with "second=body"
  // in the body, "first" still falls back to q. The first of several equal names wins, and ";"
  // separates fields as "&" does. A text/plain or JSON body is not searched, and a multipart part
  // with a filename is passed over, hence q1 for "first".
  const std::vector<Case> cases = {
      {"/echo", kFormContentType.second, "first=1&second=2", "1|2"},
      {"/echo?first=q&second=q", kFormContentType.second, "second=body", "q|body"},
      {"/echo", kFormContentType.second, "first=a&first=b&second=c", "a|c"},
      {"/echo", kFormContentType.second, "first=a;second=b+c%21", "a|b c!"},
      {"/echo?first=q1&second=q2", "text/plain", "first=body&second=body", "q1|q2"},
      {"/echo?first=q1", "multipart/form-data; boundary=B", multipart, "q1|multi"},
      {"/echo?first=q&second=%FF", "application/json", "{}", "q|\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    const auto reply = post(c.target, c.content_type, c.body);
    EXPECT_EQ(reply.status, 200) << c.target << " " << c.body;
    EXPECT_EQ(reply.body, c.reply) << c.target << " " << c.body;
  }
}

TEST_F(RoutingTest, MissingParameterIsTheErrorPage) {
  // The body holds both fields, but as text/plain it is not read for parameters, so the lookup of
  // the name fails.
  const auto reply = post("/payment/add", "text/plain", "name=x&cost=1");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(reply.body, "<h1>500 Internal Server Error</h1>Param: name not found!");
  EXPECT_EQ(post("/payment/add", kFormContentType.second, "name=x").body,
            "<h1>500 Internal Server Error</h1>Param: cost not found!");
}

TEST_F(RoutingTest, UnparsableIntegerDeclinesToTheUnmatchedReply) {
  // The values are form-decoded before parsing: "%2B3" becomes "+3" and "3+" becomes "3" with a
  // trailing space, and both are refused. The outcome is a 404 and not the 500 of a missing
  // parameter, because the handler counts as having declined.
  for (std::string cost : {"12.5", "%2B3", "3+", "", "abc"}) {
    const auto reply = post("/payment/add", kFormContentType.second, "name=x&cost=" + cost);
    EXPECT_EQ(reply.status, 404) << cost;
    EXPECT_EQ(reply.body, "<h1>404: File Not Found!</h1>") << cost;
  }
  // The plus decodes to a leading space, which is accepted along with the parentheses and the
  // hexadecimal form: 0x1F is 31.
  EXPECT_EQ(post("/payment/add", kFormContentType.second, "name=x&cost=+(0x1F)").body, "x=31");
}

TEST_F(RoutingTest, InvalidUtf8BodyFieldFailsTheLookupThatMeetsIt) {
  // Looking up "second" has to pass the undecodable field name, while "first" stands before it.
  // Invalid UTF-8 in a body field is therefore an error, unlike in the query, where
  // ParametersComeFromTheBodyThenTheQuery expects a replacement character.
  const auto reply = post("/echo", kFormContentType.second, "first=1&%FF=2&second=3");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(reply.body, "<h1>500 Internal Server Error</h1>Invalid UTF-8: cannot decode byte 0xFF at offset 0");
  // The connection is still usable: the failure was the action's, not the server's.
  EXPECT_EQ(client.request("GET", "/").body, "index");
}

TEST(RouteTable, IndexIsThePage) {
  testing_support::TempDir dir;
  testing_support::TestServer server(testing_support::test_config(dir.path()), routes());
  auto client = server.connect();
  const auto reply = client.request("GET", "/");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8");
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both whole pages.
  EXPECT_TRUE(reply.body == view::page());
  EXPECT_EQ(client.request("HEAD", "/").status, 404);
}

}  // namespace
}  // namespace app

/*
 * Follows a request from its target to its reply. The first tests check how a target is split into
 * path, pieces and query, and how pieces are matched against a route. The RoutingTest cases then
 * send requests through a small route table in process, without a socket, to see which route
 * answers, where its parameters come from and which failure becomes which reply. The last tests
 * use a real server and client for what shows only there: the page itself, HEAD on a connection
 * that is used again, and files.
 */
#include "http/respond.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/route_table.hpp"
#include "support/in_process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"
#include "view/page.hpp"

namespace http {
namespace {

using boost::asio::awaitable;
using testing_support::kFormContentType;

// The path text leaves out the leading slash, while the pieces keep it as an empty first piece.
// Decoding comes before splitting, so "%2F" separates pieces just as "/" does. A "+" stays,
// because a path is not form text.
TEST(RequestPath, SegmentsAreDecodedOnceIntoThePathTextAndPieces) {
  struct Case {
    std::string target;
    std::string path_text;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"", "", {"", ""}},
      {"/", "", {"", ""}},
      {"/css/reset.css?x=1", "css/reset.css", {"", "css", "reset.css"}},
      {"/payments/", "payments/", {"", "payments", ""}},
      {"//etc/hosts", "/etc/hosts", {"", "", "etc", "hosts"}},
      {"/payment%2Fadd", "payment/add", {"", "payment", "add"}},
      {"/a+b%20c", "a+b c", {"", "a+b c"}},
      {"/%e2%82%ac", "\xE2\x82\xAC", {"", "\xE2\x82\xAC"}},
      {"/%FFx", "\xEF\xBF\xBDx", {"", "\xEF\xBF\xBDx"}},
      {"/100%", "100%", {"", "100%"}},
      // Absolute form: scheme and authority are not part of the path.
      {"http://127.0.0.1:3000/", "", {"", ""}},
      {"http://host/userName?x=1", "userName", {"", "userName"}},
      {"HTTPS://host:1/css/a.css", "css/a.css", {"", "css", "a.css"}},
      {"http://host", "", {"", ""}},
      {"http://host?a=b", "", {"", ""}},
      {"/a://b", "a://b", {"", "a:", "", "b"}},
  };
  for (const auto& c : cases) {
    const Request request("GET", c.target, {});
    EXPECT_EQ(request.path_text(), c.path_text) << c.target;
    EXPECT_EQ(request.path_pieces(), c.pieces) << c.target;
  }
  // The query keeps its leading "?", and a second one as well; the parameter list is what drops
  // the first.
  EXPECT_EQ(Request("GET", "http://host/a?b=c&d", {}).query(), "?b=c&d");
  EXPECT_EQ(Request("GET", "/a??b", {}).query(), "??b");
  EXPECT_EQ(Request("GET", "/a", {}).query(), "");
}

// Empty pieces at the end are ignored: "/payments//" has the pieces "", "payments", "", "" and
// still matches. In "//payments" the empty piece comes before the name and shifts it, so there is
// no match.
TEST(PathMatches, TrailingSlashesMatchEmptyPiecesElsewhereDoNot) {
  struct Case {
    std::string request;
    std::string route;
    bool matches;
  };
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
    EXPECT_EQ(path_matches(Request("GET", c.request, {}).path_pieces(), c.route), c.matches)
        << c.request << " ~ " << c.route;
  }
}

// A table in the shape of the application's: handlers read their parameters, then reply.
std::vector<Route> test_routes() {
  // The order counts where two routes share a method and a path: the second "/choice" is tried
  // only after the first has declined.
  return {
      {"GET", "/",
       [](Action& a) -> awaitable<void> {
         a.html("index");
         co_return;
       }},
      {"GET", "/payments",
       [](Action& a) -> awaitable<void> {
         a.html("payments");
         co_return;
       }},
      {"POST", "/payment/add",
       [](Action& a) -> awaitable<void> {
         // Both parameters are fetched before name.text() decodes the name, so a missing or
         // unusable cost decides the reply even if the name is not valid UTF-8.
         const TextParam name = a.param("name");
         // Text that is not an integer makes this call decline the route; the line below is not
         // reached.
         const std::int64_t cost = a.param_int("cost");
         a.html(name.text() + "=" + std::to_string(cost));
         co_return;
       }},
      {"POST", "/echo",
       [](Action& a) -> awaitable<void> {
         a.html(a.param("first").text() + "|" + a.param("second").text());
         co_return;
       }},
      {"GET", "/choice",
       [](Action& a) -> awaitable<void> {
         if (a.param("which").text() == "first")
           a.html("first route");
         else
           a.decline();
         co_return;
       }},
      {"GET", "/choice",
       [](Action& a) -> awaitable<void> {
         a.html("second route");
         co_return;
       }},
  };
}

// Requests answered in process by the table above, with no file under "public".
class RoutingTest : public ::testing::Test {
 protected:
  struct Answer {
    int status = 0;
    Headers headers;
    std::string body;
    // Compares names exactly, unlike header lookups on a request, so tests must spell a name the
    // way the reply does.
    std::optional<std::string> header(std::string_view name) const {
      for (const auto& [n, v] : headers) {
        if (n == name) return v;
      }
      return std::nullopt;
    }
  };

  Answer request(std::string method, std::string target, Headers headers = {},
                 std::string body = {}) {
    // Method, target, headers and body are moved into the call and must not be used after it.
    const Responded responded =
        testing_support::respond_in_process(routes, settings, std::move(method), std::move(target),
                                            std::move(headers), std::move(body));
    EXPECT_TRUE(responded.has_value());
    // Avoids reading an empty result. The default answer has status 0, so checks of the status in
    // the calling test fail as well.
    if (!responded) return {};
    EXPECT_FALSE(responded->file.has_value());
    const Reply& reply = responded->reply;
    // The answer holds copies, because the reply it is taken from ends with this function.
    return {reply.status, reply.headers, reply.body};
  }
  Answer post(std::string target, std::string content_type, std::string body) {
    return request("POST", std::move(target), {{"Content-Type", std::move(content_type)}},
                   std::move(body));
  }

  // Declared before the settings, which are built from its path.
  testing_support::TempDir dir;
  Settings settings = testing_support::test_config(dir.path()).http;
  RouteTable routes = test_routes();
};

TEST_F(RoutingTest, MethodAndPathSelectTheRoute) {
  struct Case {
    std::string method, target;
    int status;
    std::string body;
  };
  // Methods are compared with their case, so "get" finds nothing, and a known path with another
  // method gives a 404 as well. The last case takes its parameters from the query of a POST
  // without a body.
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
    const auto reply = request(c.method, c.target);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(reply.body, c.body) << c.method << " " << c.target;
  }
}

TEST_F(RoutingTest, HeadDoesNotMatchGetRoutes) {
  // HEAD gets no fallback to the GET route of the same path, so it ends in the unmatched reply.
  const auto reply = request("HEAD", "/payments");
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.header("Content-Type"), "text/html");
  EXPECT_EQ(reply.body, "<h1>404: File Not Found!</h1>");  // the server sends the headers only
}

TEST_F(RoutingTest, DecliningRoutePassesToTheNext) {
  EXPECT_EQ(request("GET", "/choice?which=first").body, "first route");
  // The first route calls decline() here, and the search goes on with the entry after it.
  EXPECT_EQ(request("GET", "/choice?which=other").body, "second route");
}

TEST_F(RoutingTest, ParametersComeFromTheBodyThenTheQuery) {
  struct Case {
    std::string target, content_type, body, reply;
  };
  const std::string multipart =
      "--B\r\nContent-Disposition: form-data; name=\"second\"\r\n\r\nmulti\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"first\"; filename=\"f.txt\"\r\n\r\nfile\r\n"
      "--B--\r\n";
  // The query fills in only what the body does not have. With text/plain or JSON the body is not
  // read as fields at all, so "first" is "q1" although the body has one. In the multipart case
  // "first" is a file and is skipped, which again leaves the query's value.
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
  // The body looks like a form but is sent as plain text, so it has no fields, and the name is the
  // first parameter missed.
  const auto reply = post("/payment/add", "text/plain", "name=x&cost=1");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(reply.body, "<h1>500 Internal Server Error</h1>Param: name not found!");
  // Here the name is present, so the lookup of the cost is the one that fails.
  EXPECT_EQ(post("/payment/add", kFormContentType.second, "name=x").body,
            "<h1>500 Internal Server Error</h1>Param: cost not found!");
}

TEST_F(RoutingTest, UnparsableIntegerDeclinesToTheUnmatchedReply) {
  // These are form-encoded: "%2B3" arrives as "+3" and "3+" as "3 " with a trailing blank, and
  // both are refused as integers.
  for (std::string cost : {"12.5", "%2B3", "3+", "", "abc"}) {
    const auto reply = post("/payment/add", kFormContentType.second, "name=x&cost=" + cost);
    EXPECT_EQ(reply.status, 404) << cost;
    EXPECT_EQ(reply.body, "<h1>404: File Not Found!</h1>") << cost;
  }
  // The "+" becomes a leading blank, which is allowed, as are parentheses: " (0x1F)" is 31.
  EXPECT_EQ(post("/payment/add", kFormContentType.second, "name=x&cost=+(0x1F)").body, "x=31");
}

TEST_F(RoutingTest, InvalidUtf8BodyFieldFailsTheLookupThatMeetsIt) {
  // "first" is found ahead of the invalid name, but the lookup of "second" has to pass it and
  // fails, although the field exists.
  const auto reply = post("/echo", kFormContentType.second, "first=1&%FF=2&second=3");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(reply.body,
            "<h1>500 Internal Server Error</h1>Invalid UTF-8: cannot decode byte 0xFF at offset 0");
}

TEST_F(RoutingTest, InvalidUtf8BodyValueFailsOnlyWhereItIsUsed) {
  // Unused, it is harmless; read as an integer or used as text, it is the error page.
  EXPECT_EQ(post("/echo", kFormContentType.second, "first=1&second=2&unused=%FF").body, "1|2");
  // The first body fails when the cost is read as an integer, the second only when the handler
  // uses the name as text.
  for (std::string body : {"name=x&cost=%FF", "name=%FF&cost=1"}) {
    const auto reply = post("/payment/add", kFormContentType.second, body);
    EXPECT_EQ(reply.status, 500) << body;
    EXPECT_EQ(
        reply.body,
        "<h1>500 Internal Server Error</h1>Invalid UTF-8: cannot decode byte 0xFF at offset 0")
        << body;
  }
  // The parameters are all read before the handler uses the first of them.
  EXPECT_EQ(post("/payment/add", kFormContentType.second, "name=%FF&cost=abc").status, 404);
  // The invalid name has been fetched but not yet decoded when the cost turns out to be missing,
  // so that is the error shown.
  EXPECT_EQ(post("/payment/add", kFormContentType.second, "name=%FF").body,
            "<h1>500 Internal Server Error</h1>Param: cost not found!");
}

TEST(RouteTable, IndexIsThePage) {
  testing_support::TempDir dir;
  testing_support::TestServer server(testing_support::test_config(dir.path()));
  auto client = server.connect();
  const auto reply = client.request("GET", "/");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8");
  // Comparing inside EXPECT_TRUE keeps a failure from printing both pages in full.
  EXPECT_TRUE(reply.body == view::page());
  // The length announced is that of the 29-byte error page, though no body follows. The next
  // request goes over the same client, where leftover bytes would be taken for the start of its
  // reply.
  const auto head = client.request("HEAD", "/");
  EXPECT_EQ(head.status, 404);
  EXPECT_EQ(head.header("Content-Length"), "29");
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(client.request("GET", "/").body, reply.body);  // no stray body bytes after HEAD
}

TEST(RouteTable, AbsoluteFormTargetsReachTheFilesAndTheRoutes) {
  testing_support::TempDir dir;
  std::filesystem::create_directories(dir.file("public"));
  // Lies under "public", so it is reached by its path alone, without a route.
  testing_support::write_file(dir.file("public/ten.txt"), "0123456789");
  testing_support::TestServer server(testing_support::test_config(dir.path()));
  auto client = server.connect();
  EXPECT_TRUE(client.request("GET", "http://127.0.0.1:3000/").body == view::page());
  // The 403 shows that the route was found: a target that matched nothing would give a 404.
  const auto guarded = client.request("GET", "http://host/userName");
  EXPECT_EQ(guarded.status, 403);
  EXPECT_EQ(guarded.body, "You need to be logged in to perform this action");
  // Scheme, host and query all have to be dropped before the path can name the file.
  EXPECT_EQ(client.request("GET", "http://host/ten.txt?x=1").body, "0123456789");
}

}  // namespace
}  // namespace http

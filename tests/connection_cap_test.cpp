// The program under a small open-file limit: it serves no more connections at once than its
// descriptors allow, so a signed-in request on an open connection still gets its reply, and
// the connections waiting in the listen backlog are served as others end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/login_session.hpp"
#include "http/server.hpp"
#include "support/http_client.hpp"
#include "support/program.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::HttpClient;

TEST(ConnectionCap, FullServerStillAnswersItsConnectionsAndTakesWaitingOnesAsOthersEnd) {
  constexpr std::uint64_t kOpenFiles = 64;
  const std::size_t cap = http::connection_cap_for(1024, kOpenFiles);
  ASSERT_LT(cap, 20u);
  ASSERT_FALSE(testing_support::port_3000_answers()) << "port 3000 is taken";
  testing_support::TempDir dir;
  testing_support::write_file(dir.file("sessionKey"), std::string(96, 'k'));
  testing_support::Program program(dir, "tabulo", kOpenFiles);
  ASSERT_TRUE(program.wait_until_serving()) << program.err();

  const auto key = app::login_session::load_key(dir.file("sessionKey"));
  const testing_support::HeaderList session = {
      {"Cookie",
       "SESSION=" + app::login_session::encode("ann@example.org", key, std::string(16, 'i'))}};
  HttpClient early(3000, std::chrono::seconds(30));
  ASSERT_EQ(early
                .request("POST", "/user/add", {testing_support::kFormContentType},
                         "email=ann@example.org&name=Ann")
                .status,
            200);

  // Far more connections than descriptors; each asks to be closed after its reply.
  std::vector<std::unique_ptr<HttpClient>> waiting;
  for (std::size_t i = 0; i < 2 * kOpenFiles; ++i) {
    waiting.push_back(std::make_unique<HttpClient>(3000, std::chrono::seconds(30)));
    waiting.back()->send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  }
  const auto name = early.request("GET", "/userName", session);
  EXPECT_EQ(name.status, 200) << name.body;
  EXPECT_EQ(name.body, "{\"message\":\"Ann\"}");
  for (auto& client : waiting) {  // in the order they queued; each one closed frees a place
    EXPECT_EQ(client->read_reply().status, 200);
    client.reset();
  }
  EXPECT_EQ(early.request("GET", "/userName", session).status, 200);
}

}  // namespace

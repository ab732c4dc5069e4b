// The server under load: 200 keep-alive connections open at once, each sending a mix of reads
// (the page, the user's name, the payment list) and writes (new payments) for one of several
// signed-in users. Every reply must be the right 200 reply, and every payment acknowledged
// with 200 must be stored afterwards. The number of requests is fixed; nothing is timed.
// What is checked is concurrency and that no write is lost, not durability on power loss: the
// working directory lies on a memory file system when there is one.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/login_session.hpp"
#include "model/database.hpp"
#include "model/migration.hpp"
#include "model/user.hpp"
#include "support/http_client.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"
#include "view/page.hpp"

namespace {

using testing_support::HeaderList;
using testing_support::HttpClient;
using testing_support::HttpReply;

constexpr int kConnections = 200;
constexpr int kUsers = 5;
// The requests of one connection after its first GET "/userName"; each connection starts at
// its own place in the list, so that every kind is under way at once.
enum class Kind { kPage, kUserName, kPayments, kAddPayment };
constexpr Kind kMix[] = {Kind::kPage,       Kind::kUserName, Kind::kPayments,
                         Kind::kAddPayment, Kind::kUserName, Kind::kPage};
constexpr int kRequests = 12;  // per connection: two payments each
// A request waits for its turn behind one request of every other connection, and a write
// waits for the disk: the bound only keeps a server that stopped answering from hanging the test.
constexpr std::chrono::seconds kReplyWait{60};

struct SignedIn {
  std::string name;
  std::int64_t id = 0;
  HeaderList cookie;
};

struct StoredPayment {
  std::int64_t payer = 0;
  std::int64_t cost = 0;
  friend bool operator==(const StoredPayment&, const StoredPayment&) = default;
};

// What one connection saw: the payments acknowledged with 200, and every reply that was wrong.
struct Outcome {
  std::map<std::string, StoredPayment> acknowledged;
  std::vector<std::string> failures;
};

// One keep-alive connection of one user; what it sees goes into `outcome`.
class LoadClient {
 public:
  LoadClient(std::uint16_t port, int number, const SignedIn& user, Outcome& outcome)
      : client_(port, kReplyWait), number_(number), user_(user), outcome_(outcome) {}

  // Sends one request of that kind and checks its reply. Throws when the client fails
  // (connection closed, no reply in time).
  void send(Kind kind) {
    switch (kind) {
      case Kind::kPage:
        expect("GET /", client_.request("GET", "/", user_.cookie), view::page());
        break;
      case Kind::kUserName:
        expect("GET /userName", client_.request("GET", "/userName", user_.cookie),
               "{\"message\":\"" + user_.name + "\"}");
        break;
      case Kind::kPayments: {
        const HttpReply reply = client_.request("GET", "/payments", user_.cookie);
        if (reply.status != 200 || !nlohmann::json::parse(reply.body, nullptr, false).is_array()) {
          fail("GET /payments", reply);
        }
        break;
      }
      case Kind::kAddPayment: {
        const int index = payments_++;
        const std::string name = "load-" + std::to_string(number_) + "-" + std::to_string(index);
        const std::int64_t cost = (number_ - kConnections / 2) * 100 + index;
        const HeaderList headers = {user_.cookie[0], testing_support::kFormContentType};
        const HttpReply reply = client_.request("POST", "/payment/add", headers,
                                                "name=" + name + "&cost=" + std::to_string(cost));
        if (expect("POST /payment/add " + name, reply, ""))
          outcome_.acknowledged[name] = {user_.id, cost};
        break;
      }
    }
  }

 private:
  bool expect(const std::string& request, const HttpReply& reply, const std::string& body) {
    if (reply.status == 200 && reply.body == body) return true;
    fail(request, reply);
    return false;
  }
  void fail(const std::string& request, const HttpReply& reply) {
    outcome_.failures.push_back("connection " + std::to_string(number_) + ", " + request + ": " +
                                std::to_string(reply.status) + " " + reply.body.substr(0, 200));
  }

  HttpClient client_;
  int number_;
  const SignedIn& user_;
  int payments_ = 0;
  Outcome& outcome_;
};

// One connection's share of the load. Its first request makes sure that the server has
// accepted it; then it waits until every connection has got that far, and sends the mix.
Outcome drive(std::uint16_t port, int number, const SignedIn& user, std::latch& all_open) {
  Outcome outcome;
  bool arrived = false;
  try {
    LoadClient client(port, number, user, outcome);
    client.send(Kind::kUserName);
    arrived = true;
    all_open.arrive_and_wait();
    for (int i = 0; i < kRequests; ++i) client.send(kMix[(number + i) % std::size(kMix)]);
  } catch (const std::exception& e) {
    if (!arrived) all_open.count_down();
    outcome.failures.push_back("connection " + std::to_string(number) + ": " + e.what());
  }
  return outcome;
}

TEST(Load, ConcurrentKeepAliveConnectionsOfSeveralUsers) {
  ::signal(SIGPIPE, SIG_IGN);
  testing_support::TempDir dir(testing_support::TempDir::Medium::kMemory);
  const app::Config config = testing_support::test_config(dir.path());
  model::run_migrations(config.database_path);

  std::vector<SignedIn> users;
  const app::login_session::Key key = app::login_session::load_key(config.session_key_path);
  for (int u = 0; u < kUsers; ++u) {
    SignedIn user;
    user.name = "User " + std::to_string(u);
    const std::string email = "user" + std::to_string(u) + "@example.org";
    user.id = model::run_db(config.database_path, [&](model::Connection& c) {
                return model::create_user(c, email, user.name);
              }).value;
    const std::string iv(16, static_cast<char>('a' + u));
    user.cookie = {{"Cookie", "SESSION=" + app::login_session::encode(email, key, iv)}};
    users.push_back(user);
  }

  std::vector<Outcome> outcomes(kConnections);
  {
    testing_support::TestServer server(config);
    std::latch all_open(kConnections);
    std::vector<std::thread> threads;
    for (int c = 0; c < kConnections; ++c) {
      threads.emplace_back(
          [&, c] { outcomes[c] = drive(server.port(), c, users[c % kUsers], all_open); });
    }
    for (auto& thread : threads) thread.join();
    // Still serving after the load.
    EXPECT_EQ(server.connect().request("GET", "/userName", users[0].cookie).status, 200);
  }

  std::map<std::string, StoredPayment> acknowledged;
  std::vector<std::string> failures;
  for (const Outcome& outcome : outcomes) {
    acknowledged.insert(outcome.acknowledged.begin(), outcome.acknowledged.end());
    failures.insert(failures.end(), outcome.failures.begin(), outcome.failures.end());
  }
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, the first: " << failures[0];
  EXPECT_EQ(acknowledged.size(), std::size_t{kConnections * kRequests / std::size(kMix)});

  // Every acknowledged payment is stored once, with its payer and cost; nothing else is.
  const auto rows = model::run_db(config.database_path, [](model::Connection& c) {
    return c.query(R"(SELECT "name", "user_id", "cost" FROM "payment")");
  });
  std::map<std::string, std::vector<StoredPayment>> stored;
  for (const model::Row& row : rows) {
    stored[std::get<std::string>(row[0])].push_back(
        {std::get<std::int64_t>(row[1]), std::get<std::int64_t>(row[2])});
  }
  std::vector<std::string> missing;
  for (const auto& [name, payment] : acknowledged) {
    if (stored[name] != std::vector<StoredPayment>{payment}) missing.push_back(name);
  }
  EXPECT_TRUE(missing.empty()) << missing.size()
                               << " acknowledged payments not stored once, the first: "
                               << missing[0];
  EXPECT_EQ(rows.size(), acknowledged.size());
}

}  // namespace

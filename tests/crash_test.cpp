// The tabulo program killed with SIGKILL in the middle of a stream of writes, then started
// again on the same working directory: the database is intact, needs no migration, and holds
// every payment that was acknowledged with 200 before the kill.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/login_session.hpp"
#include "model/database.hpp"
#include "support/http_client.hpp"
#include "support/program.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::HeaderList;
using testing_support::HttpClient;
using testing_support::HttpReply;
using testing_support::port_3000_answers;
using testing_support::Program;
using testing_support::TempDir;

constexpr int kWriters = 4;
constexpr int kAcknowledgedBeforeKill = 60;
// Only a server that stopped answering comes near these bounds, even with a busy disk.
constexpr auto kReplyWait = 120s;
constexpr auto kStartWait = 120s;

// What the writers share with the test: how many payments were acknowledged, how many
// writers have stopped, and whether the kill has been sent.
struct Stream {
  std::atomic<int> acknowledged{0};
  std::atomic<int> stopped{0};
  std::atomic<bool> killed{false};
};

// One connection posting payments "crash-<writer>-<n>" until a request fails.
struct Writer {
  int number = 0;
  std::vector<std::string> acknowledged;
  std::string in_flight;   // the name of the request that failed, if one was sent
  std::string unexpected;  // a failure seen before the kill, or a reply other than 200
};

void write_until_failure(Writer& writer, const HeaderList& headers, Stream& stream) {
  try {
    HttpClient client(3000, kReplyWait);
    for (int n = 0;; ++n) {
      writer.in_flight = "crash-" + std::to_string(writer.number) + "-" + std::to_string(n);
      const std::string body = "name=" + writer.in_flight + "&cost=" + std::to_string(n);
      const HttpReply reply = client.request("POST", "/payment/add", headers, body);
      if (reply.status != 200) {
        writer.unexpected = std::to_string(reply.status) + " " + reply.body;
        break;
      }
      writer.acknowledged.push_back(writer.in_flight);
      writer.in_flight.clear();
      ++stream.acknowledged;
    }
  } catch (const std::exception& e) {
    if (!stream.killed) writer.unexpected = e.what();
  }
  ++stream.stopped;
}

TEST(Crash, KilledInTheMiddleOfWritesLosesNoAcknowledgedPayment) {
  ::signal(SIGPIPE, SIG_IGN);
  TempDir dir;
  testing_support::write_file(dir.file("sessionKey"), std::string(96, '\x5a'));
  const auto key = app::login_session::load_key(dir.file("sessionKey"));
  const HeaderList headers = {
      {"Cookie",
       "SESSION=" + app::login_session::encode("payer@example.org", key, std::string(16, 'i'))},
      testing_support::kFormContentType};

  std::vector<Writer> writers(kWriters);
  ASSERT_FALSE(port_3000_answers()) << "another process serves on port 3000";
  {
    Program first(dir, "first");
    ASSERT_TRUE(first.wait_until_serving(kStartWait)) << first.err();
    // The first user needs no session.
    ASSERT_EQ(HttpClient(3000)
                  .request("POST", "/user/add", {testing_support::kFormContentType},
                           "email=payer@example.org&name=Payer")
                  .status,
              200);

    Stream stream;
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
      writers[w].number = w;
      threads.emplace_back([&, w] { write_until_failure(writers[w], headers, stream); });
    }
    // The writers stop only on a failure: until then the stream goes on, and the kill meets it.
    // A server that stops answering ends the wait too, through the writers' reply bound.
    while (stream.acknowledged < kAcknowledgedBeforeKill && stream.stopped == 0) {
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(stream.stopped, 0) << "a writer stopped before the kill";
    stream.killed = true;
    first.end(SIGKILL);
    for (auto& thread : threads) thread.join();
    EXPECT_GE(stream.acknowledged, kAcknowledgedBeforeKill);
  }
  for (const Writer& writer : writers)
    EXPECT_EQ(writer.unexpected, "") << "writer " << writer.number;

  Program second(dir, "second");
  ASSERT_TRUE(second.wait_until_serving(kStartWait)) << second.err();
  const HttpReply listed = HttpClient(3000).request("GET", "/payments", {headers[0]});
  second.end(SIGTERM);
  EXPECT_EQ(second.err(), "");  // the schema was complete: no "Migrating: " line

  // Every acknowledged payment is listed and stored once; the only other payments are those a
  // writer had sent when the kill came, which may or may not have been committed.
  std::set<std::string> sent;
  for (const Writer& writer : writers) {
    sent.insert(writer.acknowledged.begin(), writer.acknowledged.end());
    if (!writer.in_flight.empty()) sent.insert(writer.in_flight);
  }
  ASSERT_EQ(listed.status, 200);
  std::map<std::string, int> listed_names;
  for (const auto& payment : nlohmann::json::parse(listed.body)) {
    ++listed_names[payment.at("name").get<std::string>()];
  }

  const auto [integrity, rows] = model::run_db(dir.file("database"), [](model::Connection& c) {
    return std::pair(c.query("PRAGMA integrity_check"), c.query(R"(SELECT "name" FROM "payment")"));
  });
  ASSERT_EQ(integrity.size(), 1u);
  EXPECT_EQ(std::get<std::string>(integrity[0][0]), "ok");
  std::map<std::string, int> stored_names;
  for (const model::Row& row : rows) ++stored_names[std::get<std::string>(row[0])];

  EXPECT_EQ(listed_names, stored_names);
  for (const auto& [name, count] : stored_names) {
    EXPECT_TRUE(sent.count(name) && count == 1) << name << " stored " << count << " times";
  }
  for (const Writer& writer : writers) {
    for (const std::string& name : writer.acknowledged) {
      EXPECT_TRUE(stored_names.count(name)) << name << " was acknowledged but is lost";
    }
  }
}

}  // namespace

// The memory an idle keep-alive connection holds in the server: no read buffer between
// requests, no file buffer once a file has been sent.
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/server.hpp"
#include "support/http_client.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

namespace {

// Finds the line that begins with "VmRSS:" and returns its number, which Linux gives in KiB;
// stol() skips the blanks before it and stops at the unit. The result is -1 if there is no such
// line.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(ConnectionMemory, IdleConnectionThatFetchedAFileHoldsAtMost16KiB) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own bookkeeping and quarantine would be counted";
#endif
  constexpr std::size_t kConnections = 900;
  http::raise_open_file_limit();
  testing_support::TempDir dir;
  std::filesystem::create_directories(dir.file("public"));
  testing_support::write_file(dir.file("public/file.js"), std::string(60 * 1024, 'x'));
  testing_support::TestServer server(testing_support::test_config(dir.path()));
  // The extra slot is for the warm-up connection, which comes before the 900 that are measured.
  if (server.server().connection_cap() < kConnections + 1) {
    GTEST_SKIP() << "the open-file limit allows " << server.server().connection_cap()
                 << " connections";
  }
  {
    testing_support::HttpClient warm = server.connect();  // the event loop's first growth
    warm.request("GET", "/file.js");
  }
  // Measured after the warm-up, so that one-time growth is not charged to the connections.
  const long before = resident_kib();
  // Holding the clients keeps all connections open and idle until the second measurement. They
  // live in this process, so their own memory counts as well.
  std::vector<std::unique_ptr<testing_support::HttpClient>> clients;
  for (std::size_t i = 0; i < kConnections; ++i) {
    clients.push_back(std::make_unique<testing_support::HttpClient>(server.port()));
    ASSERT_EQ(clients.back()->request("GET", "/file.js").body.size(), 60u * 1024);
  }
  const long grown = resident_kib() - before;
  std::printf("%.2f KiB per connection\n", grown / static_cast<double>(kConnections));
  // The limit is for the sum: 16 * 900 = 14400 KiB.
  EXPECT_LE(grown, static_cast<long>(16 * kConnections))
      << grown / static_cast<double>(kConnections) << " KiB per connection";
}

}  // namespace

// TestServer: the real HTTP server, in-process, on a free port of 127.0.0.1, with a given
// Config and route table, its io_context running on a background thread. The destructor stops
// it and joins the thread; open connections are dropped.
//
// test_config(dir) is the Config tests start from: the working-directory files ("database",
// "sessionKey", "public") inside `dir`, the loopback address and port 0; other settings keep
// their production values for tests to change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "app/config.hpp"
#include "app/routes.hpp"
#include "app/server.hpp"
#include "support/http_client.hpp"

namespace testing_support {

app::Config test_config(const std::filesystem::path& dir);

class TestServer {
 public:
  TestServer(app::Config config, std::vector<app::Route> routes);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::uint16_t port() const { return server_->port(); }
  const app::Config& config() const { return config_; }
  // A new connection to the server.
  HttpClient connect() const { return HttpClient(port()); }

 private:
  app::Config config_;
  std::unique_ptr<app::Server> server_;
  std::thread thread_;
};

}  // namespace testing_support

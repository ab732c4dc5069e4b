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

#include "app/config.hpp"
#include "http/route.hpp"
#include "http/server.hpp"
#include "support/http_client.hpp"

namespace testing_support {

app::Config test_config(const std::filesystem::path& dir);

class TestServer {
 public:
  // The application's own route table, over its copy of `config`.
  explicit TestServer(app::Config config);
  // Any route table, served with the HTTP settings of `config`.
  TestServer(app::Config config, http::RouteTable routes);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::uint16_t port() const { return server_->port(); }
  const app::Config& config() const { return *config_; }
  const http::Server& server() const { return *server_; }
  // A new connection to the server.
  HttpClient connect() const { return HttpClient(port()); }

 private:
  std::unique_ptr<const app::Config> config_;  // the application's handlers refer to it
  std::unique_ptr<http::Server> server_;
  std::thread thread_;
};

}  // namespace testing_support

/*
 * Runs an HTTP server on a background thread of the test process; both constructors finish
 * building it before the thread starts, and differ only in where the routes come from.
 */
#include "support/test_server.hpp"

#include "app/route_table.hpp"

namespace testing_support {

app::Config test_config(const std::filesystem::path& dir) {
  app::Config config = app::default_config();
  config.http.listen_address = "127.0.0.1";
  config.http.port = 0;
  config.http.public_dir = (dir / "public").string();
  config.database_path = (dir / "database").string();
  config.session_key_path = (dir / "sessionKey").string();
  return config;
}

// The members are initialised in declaration order, so *config_ is already valid when the server
// is built from it.
TestServer::TestServer(app::Config config)
    : config_(std::make_unique<const app::Config>(std::move(config))),
      server_(std::make_unique<http::Server>(config_->http, app::route_table(*config_))) {
  thread_ = std::thread([this] { server_->run(); });
}

TestServer::TestServer(app::Config config, http::RouteTable routes)
    : config_(std::make_unique<const app::Config>(std::move(config))),
      server_(std::make_unique<http::Server>(config_->http, std::move(routes))) {
  thread_ = std::thread([this] { server_->run(); });
}

TestServer::~TestServer() {
  // join() waits for run() to return, so stop() has to come first.
  server_->stop();
  thread_.join();
}

}  // namespace testing_support

/*
 * Runs the server on a background thread from construction to destruction.
 */
#include "support/test_server.hpp"

namespace testing_support {

app::Config test_config(const std::filesystem::path& dir) {
  app::Config config = app::default_config();
  config.listen_address = "127.0.0.1";
  config.port = 0;
  config.database_path = (dir / "database").string();
  config.session_key_path = (dir / "sessionKey").string();
  config.public_dir = (dir / "public").string();
  return config;
}

// config_ is declared before server_, so it copies config before the move. It keeps the requested
// port, such as 0, while port() asks the server.
TestServer::TestServer(app::Config config, std::vector<app::Route> routes)
    : config_(config), server_(std::make_unique<app::Server>(std::move(config), std::move(routes))) {
  thread_ = std::thread([this] { server_->run(); });
}

TestServer::~TestServer() {
  // Must precede join(), which waits for run() to return.
  server_->stop();
  thread_.join();
}

}  // namespace testing_support

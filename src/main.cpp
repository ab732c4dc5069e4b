// The tabulo program: migrates "database", keeps one connection to it open (see
// model::WriteAheadLogKeeper), announces itself and serves HTTP on port 3000.
#include <csignal>
#include <exception>
#include <iostream>
#include <optional>

#include "app/config.hpp"
#include "app/route_table.hpp"
#include "http/server.hpp"
#include "model/database.hpp"
#include "model/migration.hpp"

int main() {
  // A peer that goes away mid-reply must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Every connection holds a descriptor: allow as many as the system lets this process have.
  http::raise_open_file_limit();
  const app::Config config = app::default_config();
  std::optional<model::WriteAheadLogKeeper> log_keeper;  // open until the process ends
  try {
    model::run_migrations(config.database_path);
    log_keeper.emplace(config.database_path);
  } catch (const std::exception& e) {
    std::cerr << "tabulo: " << e.what() << '\n';
    return 1;
  }
  std::cout << "Setting phasers to stun... (port " << config.http.port << ") (ctrl-c to quit)"
            << std::endl;
  try {
    http::Server server(config.http, app::route_table(config));
    server.run();
  } catch (const std::exception& e) {
    std::cerr << "tabulo: " << e.what() << '\n';
    return 1;
  }
  return 0;
}

// The tabulo program: migrates "database", announces itself and serves HTTP on port 3000,
// with one connection to the database held while requests come (model::WriteAheadLogKeeper).
// SIGINT and SIGTERM stop it cleanly: it stops accepting, closes its connections, lets go of
// the database last (the log folded in and removed) and exits with status 0.
#include <csignal>
#include <exception>
#include <iostream>
#include <optional>

#include "app/config.hpp"
#include "app/route_table.hpp"
#include "http/server.hpp"
#include "model/migration.hpp"
#include "model/write_ahead_log_keeper.hpp"

int main() {
  // A peer that goes away mid-reply must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Every connection holds a descriptor: allow as many as the system lets this process have.
  http::raise_open_file_limit();
  const app::Config config = app::default_config();
  std::optional<model::WriteAheadLogKeeper> log_keeper;
  try {
    model::run_migrations(config.database_path);
    log_keeper.emplace(config.database_path, config.database_idle_time);
  } catch (const std::exception& e) {
    std::cerr << "tabulo: " << e.what() << '\n';
    return 1;
  }
  std::cout << "Setting phasers to stun... (port " << config.http.port << ") (ctrl-c to quit)"
            << std::endl;
  try {
    http::Server server(config.http, app::route_table(config));
    // Looked at four times per idle time, so that the log is folded in at most a quarter of
    // it late.
    server.run_every(config.database_idle_time / 4, [&log_keeper] {
      try {
        log_keeper->release_if_idle();
      } catch (const std::exception& e) {
        std::cerr << "tabulo: " << e.what() << '\n';
      }
    });
    server.stop_on_signals();
    server.run();
  } catch (const std::exception& e) {
    std::cerr << "tabulo: " << e.what() << '\n';
    return 1;
  }
  try {
    log_keeper->close();
  } catch (const std::exception& e) {
    std::cerr << "tabulo: " << e.what() << '\n';
    return 1;
  }
  return 0;
}

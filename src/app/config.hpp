// Config: every setting of the server in one value.
//
// main() fills it with the fixed production values (default_config()); tests fill it with a
// temporary working directory, a free port, a stand-in mail program and short limits.
// Nothing else in the program reads settings from anywhere: no command line, no environment.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "model/time.hpp"

namespace app {

struct Config {
  std::string listen_address = "0.0.0.0";   // IPv4 wildcard
  std::uint16_t port = 3000;                // 0: let the system choose (tests)

  // Files in the working directory.
  std::string database_path = "database";
  std::string session_key_path = "sessionKey";
  std::string public_dir = "public";

  // Outgoing sign-in mail.
  std::string mail_program = "/usr/sbin/sendmail";
  std::chrono::milliseconds mail_timeout{30000};
  std::string sender_address = TABULO_SENDER_ADDRESS;
  std::string public_base = TABULO_PUBLIC_BASE;  // scheme://host[:port], no trailing "/"

  // The clock that judges the age of sign-in links (tests set it to exact instants).
  std::function<model::UtcTime()> clock = model::now_utc;

  // Connection limits.
  std::chrono::milliseconds idle_limit{30000};
  std::size_t max_header_bytes = 16 * 1024;
  std::size_t max_body_bytes = 1024 * 1024;
  std::size_t unread_body_drain = 8192;
};

// The production settings (all fixed; the two mail settings come from the build).
inline Config default_config() { return Config{}; }

}  // namespace app

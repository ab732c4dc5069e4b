// Config: every setting of the program in one value: the HTTP layer's own settings, and the
// application's (its files, the sign-in mail, the clock).
//
// main() fills it with the fixed production values (default_config()); tests fill it with a
// temporary working directory, a free port, a stand-in mail program and short limits.
// Nothing else in the program reads settings from anywhere: no command line, no environment.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "http/settings.hpp"
#include "model/time.hpp"

namespace app {

struct Config {
  http::Settings http;  // address, port, "public", limits of every connection

  // Files in the working directory.
  std::string database_path = "database";
  std::string session_key_path = "sessionKey";
  // Once no database action has run for this long, the log is folded into "database", which
  // then holds every change alone (model::WriteAheadLogKeeper).
  std::chrono::milliseconds database_idle_time{1000};

  // Outgoing sign-in mail.
  std::string mail_program = "/usr/sbin/sendmail";
  std::chrono::milliseconds mail_timeout{30000};
  std::string sender_address = TABULO_SENDER_ADDRESS;
  std::string public_base = TABULO_PUBLIC_BASE;  // scheme://host[:port], no trailing "/"

  // The clock that judges the age of sign-in links (tests set it to exact instants).
  std::function<model::UtcTime()> clock = model::now_utc;
};

// The production settings (all fixed; the two mail settings come from the build).
inline Config default_config() { return Config{}; }

}  // namespace app

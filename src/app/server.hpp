// The HTTP/1.1 server: accepts connections on the configured address and port and answers
// every request through the static-file layer, then the route table.
//
// One io_context runs on the thread that calls run(); each connection is one coroutine.
// Connections persist until the client closes them, the idle limit passes with nothing
// received or sent (time spent in a handler does not count), a reply cannot leave the
// connection in a known state, or a failure occurs. Every reply carries "Date", "Server" and
// "Content-Length"; a reply to HEAD carries no body.
//
// After a reply, up to Config::unread_body_drain bytes of a body nothing read are read and
// dropped; a longer one closes the connection. A body is read for the parameter list only; a
// client that sent "Expect: 100-continue" is told to go on just before that.
//
// A request whose header exceeds Config::max_header_bytes gets 431, a body over
// Config::max_body_bytes (announced or read) gets 413, a request that is not valid HTTP gets
// 400; each then closes the connection. A closing connection first stops sending and drops
// what still arrives for a moment, so that the client reads the reply before the close. A failure escaping a handler outside its outside steps gets the server
// failure reply (500 "Something went wrong"), closes the connection, and its text is written
// as one line to standard error, unless it is a cancelled task, invalid HTTP, a timeout, or an
// I/O failure of the kinds "resource vanished" or "invalid argument".
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/config.hpp"
#include "app/routes.hpp"

namespace app {

class Server {
 public:
  // Opens the listening socket. Throws boost::system::system_error when it cannot (for
  // instance when the port is taken).
  Server(Config config, std::vector<Route> routes);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The port actually bound (differs from Config::port when that was 0).
  std::uint16_t port() const;

  // Serves on the calling thread until stop().
  void run();
  // Makes run() return soon; safe to call from any thread. Open connections are dropped.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace app

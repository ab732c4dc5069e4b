// The HTTP/1.1 server: accepts connections on the configured address and port and answers
// every request of each through respond().
//
// One io_context runs on the thread that calls run(); each connection is one coroutine that
// reads a request's header, calls respond(), sends the reply, and drains or closes.
// Connections persist until the client closes them, the idle limit passes, a request's header
// is not whole within the header deadline of its first byte (both in Settings), a reply cannot
// leave the connection in a known state, the connection is displaced (below), or a failure
// occurs. Every reply carries "Date", "Server" and "Content-Length", and "Connection: close"
// when the server closes the connection after it; a reply to HEAD carries no body.
//
// Bounds: the limits of Settings, each described there with the reply past it. A request that is
// not valid HTTP, whose final transfer coding is not chunked, that has two Host headers, or that
// is HTTP/1.1 without one, gets 400. Each refusal closes the connection, so that the read buffer
// never holds more than max_header_bytes and one read. A chunked body that nothing reads, whose
// length shows only by reading it, is drained before the reply, so that the reply can say
// whether the connection stays open. A body is read for the parameter list only; a client that
// sent "Expect: 100-continue" is told to go on just before that. A closing connection first
// stops sending and drops what still arrives for a moment, so that the client reads the reply
// before the close.
//
// At most connection_cap() connections are served at once: Settings::max_connections, lowered
// to what the soft open-file limit leaves after a reserve for the process's own files (the
// database with its log and index, the key file, the random source) and a few descriptors per
// connection (its socket, and a static file or the mail program's pipes). At the cap the next
// client waits for a place, and those after it in the listen backlog: it takes the place of a
// connection that ends, or displaces (closes) one that has waited long without a complete
// request header, keep-alive connections with nothing of their next request first (the rule:
// displace() in server.cpp). A connection whose header is complete is never displaced, so
// while every connection is answering a request no client is taken until one ends.
//
// A stop (stop(), or a signal after stop_on_signals()) closes the listening socket and cuts
// every connection at once: nothing more is read or sent on it, a reply on its way is cut
// short, and a handler still running is left to finish without its reply going out. run()
// returns when every connection is gone; a handler still waiting on something (the mail
// program) a short while after the stop (kAbandonAfter) is abandoned: run() returns without
// it, and it is destroyed with the Server.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "http/route.hpp"
#include "http/settings.hpp"

namespace http {

class Server {
 public:
  // Opens the listening socket. Throws boost::system::system_error when it cannot (for
  // instance when the port is taken).
  Server(Settings settings, RouteTable routes);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The port actually bound (differs from Settings::port when that was 0).
  std::uint16_t port() const;
  // How many connections are served at once, at most.
  std::size_t connection_cap() const;

  // Serves on the calling thread until the server stops (see above).
  void run();
  // Runs `task` on the server's thread every `period` while run() runs (between connection
  // work, never during it), until the server stops. A failure that escapes `task` is logged
  // as the failure log says; the task runs again at the next period. Safe to call from any
  // thread.
  void run_every(std::chrono::milliseconds period, std::function<void()> task);
  // Makes run() return soon, safe from any thread: the server stops accepting, closes every
  // connection and run() returns once they are gone (see above).
  void stop();
  // From now on the first SIGINT or SIGTERM stops the server as stop() does, also when the
  // signal was ignored at start; the default action of both is restored as that first signal
  // arrives, so that a second one ends the process at once. At most one Server at a time may
  // do this, before run(); its destructor restores the actions it replaced when no signal came.
  void stop_on_signals();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The connection cap for a wanted maximum under a soft open-file limit (see above).
std::size_t connection_cap_for(std::size_t wanted, std::uint64_t open_file_limit);

// Raises the process's soft open-file limit to its hard limit (start-up of the program).
void raise_open_file_limit();

}  // namespace http

// The settings of the HTTP layer: where it listens, what it serves from disk, and the bounds it
// puts on every connection. Each bound is described here, once, with what a request past it
// gets; every refusal also closes the connection. Part of the application's Config; tests fill
// in their own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace http {

struct Settings {
  std::string listen_address = "0.0.0.0";  // IPv4 wildcard
  std::uint16_t port = 3000;               // 0: let the system choose (tests)
  std::string public_dir = "public";       // the static files

  // A connection on which nothing is received or sent for this long is closed; the time a
  // handler works on one of its requests does not count.
  std::chrono::milliseconds idle_limit{30000};
  // A request's line and header must arrive whole within this long of their first byte, however
  // steadily they trickle in; past it the connection is closed.
  std::chrono::milliseconds header_deadline{30000};
  // Request line and header together (431 past it); also the longest chunk-size line (400)
  // and trailer (431) of a chunked body.
  std::size_t max_header_bytes = 16 * 1024;
  // A request body: a larger announced Content-Length gets 413 for any request, before it is
  // answered; so does a chunked body read for the form that grows past it.
  std::size_t max_body_bytes = 64 * 1024;
  // After a reply, at most this much of a body that nothing read is read and dropped so that
  // the connection can carry the next request; when more is left, it is closed.
  std::size_t unread_body_drain = 8192;
  // Connections served at once, at most; the server lowers it further to what its open-file
  // limit allows. At the cap a new client displaces a connection that has waited without a
  // complete request header, or waits in the listen backlog (see Server).
  std::size_t max_connections = 1024;
  // How long a connection must have waited without a complete request header before a client
  // at the cap may displace it: time for a new client to send its header, so that clients that
  // arrive together do not displace one another before any is answered.
  std::chrono::milliseconds displace_after{1000};
};

}  // namespace http

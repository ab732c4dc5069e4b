// HttpClient: a small raw-socket HTTP/1.1 client for end-to-end tests.
//
// It connects to 127.0.0.1 on a port, sends whatever bytes a test gives it (well-formed or
// not), and reads one reply at a time: status, headers in the order received, and the body
// framed by Content-Length (or read to the end of the connection when there is none). One
// connection carries any number of requests (keep-alive). Every wait for the server is bounded
// (60 seconds unless the constructor is given another bound: room for a loaded machine), so a
// server that does not answer fails the test instead of hanging it.
// Failures (cannot connect, connection closed before a whole reply, timeout) throw
// std::runtime_error.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
  int status = 0;
  std::string reason;
  HeaderList headers;  // in order, as received
  std::string body;

  // The value of the first header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
  // How many headers have that name (case-insensitive).
  std::size_t header_count(std::string_view name) const;
  // The reply as text for exact comparisons: "200 OK", then one "Name: value" line per header
  // in order (the value of "Date" replaced by "<date>"), an empty line, and the body.
  std::string printed() const;
};

class HttpClient {
 public:
  explicit HttpClient(std::uint16_t port,
                      std::chrono::milliseconds wait = std::chrono::seconds(60));
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends raw bytes.
  void send(std::string_view bytes);
  // Reads one reply. For a reply to HEAD pass head = true: it has no body whatever its
  // Content-Length says.
  HttpReply read_reply(bool head = false);

  // Sends one request and reads its reply. Adds "Host" and, when there is a body or the method
  // is POST, "Content-Length"; `headers` follow in order.
  HttpReply request(std::string_view method, std::string_view target,
                    const HeaderList& headers = {}, std::string_view body = {});

  // Waits up to `limit` for the server to close the connection (end of stream or reset). True
  // when it did without sending anything more.
  bool closed_by_server(std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  // Reads more bytes into pending_; false at end of stream. Throws on timeout or error.
  bool receive(std::chrono::milliseconds limit);

  int fd_ = -1;
  std::chrono::milliseconds wait_;  // the bound of each wait for more of a reply
  std::string pending_;             // received, not yet consumed
};

// The request bytes HttpClient::request sends.
std::string format_request(std::string_view method, std::string_view target,
                           const HeaderList& headers, std::string_view body);

// A URL-encoded form body content type, for requests in tests.
inline const std::pair<std::string, std::string> kFormContentType{
    "Content-Type", "application/x-www-form-urlencoded"};

}  // namespace testing_support

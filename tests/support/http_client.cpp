/*
 * Bytes from the socket collect in pending_, which outlives a single reply. read_reply() appends
 * to it through receive() until a whole header block and body are there, takes those bytes off the
 * front and leaves the rest for the next call. request() is format_request(), send() and
 * read_reply() in turn, so a test can also send bytes of its own and read the reply separately.
 */
#include "support/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testing_support {

namespace {

// The sizes are compared first because strncasecmp gets only the length of a: without that check
// "Content" would match "Content-Length". Passing the length also means that neither view needs a
// terminating NUL.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::optional<std::string> HttpReply::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (same_name(n, name)) return v;
  }
  return std::nullopt;
}

std::size_t HttpReply::header_count(std::string_view name) const {
  std::size_t count = 0;
  for (const auto& h : headers) count += same_name(h.first, name);
  return count;
}

std::string HttpReply::printed() const {
  std::string out = std::to_string(status) + " " + reason + "\n";
  for (const auto& [name, value] : headers)
    out += name + ": " + (same_name(name, "Date") ? "<date>" : value) + "\n";
  return out + "\n" + body;
}

HttpClient::HttpClient(std::uint16_t port, std::chrono::milliseconds wait) : wait_(wait) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    throw std::runtime_error("connect failed: " + std::string(std::strerror(errno)));
  }
}

HttpClient::~HttpClient() { ::close(fd_); }

void HttpClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a connection the server has closed into an EPIPE error, and so
    // an exception, instead of a SIGPIPE that would end the test process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("send failed: " + std::string(std::strerror(errno)));
    }
    // The kernel may take only part of the bytes; the loop goes on with the remainder.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The limit bounds one wait for more bytes, not a whole reply, so a reply that trickles in may
// take longer in total.
bool HttpClient::receive(std::chrono::milliseconds limit) {
  pollfd p{fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(limit.count()));
  if (ready == 0) throw std::runtime_error("timed out waiting for the server");
  char chunk[16384];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n < 0) {
    // A reset counts as the end of the stream, like an orderly close, where recv returns 0 and
    // nothing is appended.
    if (errno == ECONNRESET) return false;
    throw std::runtime_error("recv failed: " + std::string(std::strerror(errno)));
  }
  pending_.append(chunk, static_cast<std::size_t>(n));
  return n > 0;
}

HttpReply HttpClient::read_reply(bool head) {
  std::size_t end;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!receive(wait_)) throw std::runtime_error("connection closed before a reply header");
  }
  // The block keeps the CR LF of its last line, so that each line in it ends the same way. For
  // "HTTP/1.1 200 OK", "A: b" and the empty line, end is 21: the block is 23 bytes and 25 leave
  // pending_.
  const std::string block = pending_.substr(0, end + 2);
  pending_.erase(0, end + 4);

  HttpReply reply;
  std::size_t line_end = block.find("\r\n");
  const std::string status_line = block.substr(0, line_end);
  // "HTTP/1.1 200 OK"
  const std::size_t first_space = status_line.find(' ');
  const std::size_t second_space = status_line.find(' ', first_space + 1);
  if (first_space == std::string::npos) throw std::runtime_error("bad status line: " + status_line);
  // The reason may be absent: for "HTTP/1.1 204" second_space is npos, the count becomes huge,
  // substr stops at the end of the line, and reason stays empty.
  reply.status = std::stoi(status_line.substr(first_space + 1, second_space - first_space - 1));
  if (second_space != std::string::npos) reply.reason = status_line.substr(second_space + 1);
  for (std::size_t start = line_end + 2; start < block.size(); start = line_end + 2) {
    line_end = block.find("\r\n", start);
    const std::string line = block.substr(start, line_end - start);
    const std::size_t colon = line.find(':');
    // A line without a colon is kept as a name with an empty value.
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    reply.headers.emplace_back(line.substr(0, colon), value);
  }

  // This has to come before the length is looked at: a HEAD reply may announce a body that never
  // arrives, and waiting for it would time out.
  if (head) return reply;
  if (const auto length = reply.header("Content-Length")) {
    const std::size_t n = std::stoul(*length);
    while (pending_.size() < n) {
      if (!receive(wait_)) throw std::runtime_error("connection closed inside a reply body");
    }
    reply.body = pending_.substr(0, n);
    pending_.erase(0, n);
    if (pending_.empty()) pending_.shrink_to_fit();  // an idle client holds no buffer
  } else {
    // Without a length only the end of the stream marks the end of the body, so a server that
    // keeps the connection open makes this throw after wait_.
    while (receive(wait_)) {
    }
    reply.body = std::move(pending_);
    // A moved-from string has unspecified content, so it is emptied explicitly.
    pending_.clear();
  }
  return reply;
}

std::string format_request(std::string_view method, std::string_view target,
                           const HeaderList& headers, std::string_view body) {
  std::string out;
  out.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  // A POST with an empty body still announces "Content-Length: 0".
  if (!body.empty() || method == "POST")
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n";
  out.append(body);
  return out;
}

HttpReply HttpClient::request(std::string_view method, std::string_view target,
                              const HeaderList& headers, std::string_view body) {
  send(format_request(method, target, headers, body));
  return read_reply(method == "HEAD");
}

bool HttpClient::closed_by_server(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Only bytes that arrive during this call count against the server; those left over from an
  // earlier read do not. New ones stay in pending_.
  const std::size_t before = pending_.size();
  for (;;) {
    // One deadline covers all the reads, so data that keeps arriving cannot extend the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    try {
      if (!receive(left)) return pending_.size() == before;
    } catch (const std::runtime_error&) {
      return false;
    }
  }
}

}  // namespace testing_support

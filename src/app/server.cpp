#include <utility>  // before Asio (Boost 1.74)

#include "app/server.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "app/action.hpp"
#include "app/static_files.hpp"

namespace app {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::redirect_error;
using asio::use_awaitable;
using error_code = boost::system::error_code;
using Parser = http::request_parser<http::buffer_body>;
using namespace std::literals;

constexpr std::size_t kReadSize = 8192;
constexpr std::size_t kFileChunk = 64 * 1024;
// How long a closing connection keeps reading (and dropping) what the client still sends, so
// that closing with unread input does not reset the connection before the reply is read.
constexpr std::chrono::milliseconds kLinger{1000};

// Reading the body failed while the parameter list was being built.
struct BodyFailure {
  error_code code;
};

bool is_http_error(const error_code& ec) {
  return &ec.category() == &http::make_error_code(http::error::bad_target).category();
}

// Errors of the kinds that are not logged: "resource vanished" (the peer went away), "invalid
// argument", a timeout, a cancelled task.
bool is_quiet_errno(int e) {
  switch (e) {
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED:
    case ENETRESET:
    case ENOTCONN:
    case ESHUTDOWN:
    case ETIMEDOUT:
    case ECANCELED:
    case EINVAL:
      return true;
    default:
      return false;
  }
}

bool is_quiet(const error_code& ec) {
  if (ec == asio::error::operation_aborted || ec == beast::error::timeout || ec == asio::error::eof ||
      is_http_error(ec)) {
    return true;
  }
  return (ec.category() == boost::system::system_category() ||
          ec.category() == boost::system::generic_category()) &&
         is_quiet_errno(ec.value());
}

void log_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void log_error(const error_code& ec) {
  if (!is_quiet(ec)) log_line(ec.message());
}

// Writes a failure's text to standard error unless it is of a kind that is not logged.
void report(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const boost::system::system_error& e) {
    if (!is_quiet(e.code())) log_line(e.what());
  } catch (const std::system_error& e) {
    const auto& category = e.code().category();
    const bool errno_kind = category == std::system_category() || category == std::generic_category();
    if (!(errno_kind && is_quiet_errno(e.code().value()))) log_line(e.what());
  } catch (const std::exception& e) {
    log_line(e.what());
  } catch (...) {
    log_line("unknown failure");
  }
}

// The current time as an HTTP date. The text is made again only when the second has changed
// since the last call on this thread: a busy server sends many replies per second.
const std::string& http_date() {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  thread_local std::time_t made = -1;
  thread_local std::string text;
  const std::time_t now = std::time(nullptr);
  if (now != made) {
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    text = buf;
    made = now;
  }
  return text;
}

Reply server_failure_reply() {
  return Reply{500, {{"Content-Type", "text/plain; charset=utf-8"}}, "Something went wrong"};
}

// A header that would break the reply's framing is a failure of the handler that made it.
void check_headers(const Reply& reply) {
  for (const auto& [name, value] : reply.headers) {
    if (name.empty() || name.find_first_of(":\r\n\0 "sv) != std::string::npos ||
        value.find_first_of("\r\n\0"sv) != std::string::npos) {
      throw std::runtime_error("Invalid reply header: " + name);
    }
  }
}

Request request_of(const Parser::value_type& message) {
  Request request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  for (const auto& field : message) request.headers.emplace_back(field.name_string(), field.value());
  return request;
}

class Connection {
 public:
  Connection(tcp::socket socket, const Config& config, const std::vector<Route>& routes)
      : stream_(std::move(socket)), config_(config), routes_(routes) {}

  awaitable<void> serve() {
    // g++ 12 miscompiles co_await inside conditions and around temporaries with destructors,
    // so every co_await here stands alone in a statement or initialises a named value.
    for (;;) {
      const bool keep = co_await serve_request();
      if (!keep) break;
    }
    co_await close();
  }

 private:
  // Answers one request; false when the connection is to be closed.
  awaitable<bool> serve_request() {
    Parser parser;
    parser.header_limit(static_cast<std::uint32_t>(config_.max_header_bytes));
    parser.body_limit(config_.max_body_bytes);
    const error_code header_error = co_await read_header(parser);
    if (header_error) {
      co_await refuse(header_error);
      co_return false;
    }

    const auto& message = parser.get();
    Request request = request_of(message);
    const bool head_only = request.method == "HEAD";
    const bool expects_continue =
        equals_ignoring_case(request.find_header("Expect").value_or(""), "100-continue");
    bool body_wanted = false;
    request.read_body = [&]() -> awaitable<std::string> {
      body_wanted = true;
      std::string body;
      error_code ec;
      if (expects_continue && !parser.is_done()) {
        ec = co_await write(asio::buffer("HTTP/1.1 100 Continue\r\n\r\n"sv));
      }
      if (!ec) {
        ec = co_await read_body(parser, config_.max_body_bytes, &body);
      }
      if (ec) throw BodyFailure{ec};
      co_return body;
    };

    Reply reply;
    std::optional<StaticFile> file;
    std::optional<error_code> body_failure;
    std::exception_ptr failure;
    try {
      file = serve_static(config_.public_dir, decode_path_segments(request.path()),
                          request.find_header("Range"));
      if (!file) {
        reply = co_await dispatch(routes_, request, config_);
        check_headers(reply);
      }
    } catch (const BodyFailure& f) {
      body_failure = f.code;
    } catch (...) {
      failure = std::current_exception();
    }
    if (body_failure) {
      co_await refuse(*body_failure);
      co_return false;
    }
    bool keep = message.keep_alive();
    if (failure) {
      report(failure);
      reply = server_failure_reply();
      keep = false;
    }
    if (keep && !parser.is_done()) {
      const auto remaining = parser.content_length_remaining();
      // A client that waits for "100 Continue" may never send the body it announced.
      if ((expects_continue && !body_wanted) || (remaining && *remaining > config_.unread_body_drain)) {
        keep = false;
      }
    }
    const bool sent = co_await send(file ? file->head : reply, file ? &*file : nullptr, head_only, keep,
                                    message.version());
    if (!sent) co_return false;
    if (keep && !parser.is_done()) {
      const error_code drain_error = co_await read_body(parser, config_.unread_body_drain, nullptr);
      keep = !drain_error;
    }
    co_return keep;
  }

  // The reply to a request that could not be read: 431, 413 or 400, or nothing when the peer
  // is gone or timed out.
  awaitable<void> refuse(const error_code& ec) {
    int status = 0;
    if (ec == http::error::header_limit) {
      status = 431;
    } else if (ec == http::error::body_limit) {
      status = 413;
    } else if (is_http_error(ec) && ec != http::error::partial_message && ec != http::error::end_of_stream) {
      status = 400;
    } else {
      log_error(ec);
    }
    if (status != 0) {
      const Reply reply{status, {}, ""};
      co_await send(reply, nullptr, false, false, 11);
    }
  }

  awaitable<error_code> read_more() {
    stream_.expires_after(config_.idle_limit);
    error_code ec;
    const std::size_t n =
        co_await stream_.async_read_some(buffer_.prepare(kReadSize), redirect_error(use_awaitable, ec));
    buffer_.commit(n);
    co_return ec;
  }

  awaitable<error_code> read_header(Parser& parser) {
    for (;;) {
      if (buffer_.size() > 0) {
        error_code ec;
        buffer_.consume(parser.put(buffer_.data(), ec));
        if (parser.is_header_done()) co_return error_code{};
        if (ec != http::error::need_more) co_return ec;
      }
      error_code ec = co_await read_more();
      if (ec == asio::error::eof && parser.got_some()) {
        parser.put_eof(ec);
        if (!ec) ec = http::error::partial_message;
      }
      if (ec) co_return ec;
    }
  }

  // Reads the rest of the body, keeping it in *out when given. More than `limit` bytes fail
  // with body_limit.
  awaitable<error_code> read_body(Parser& parser, std::size_t limit, std::string* out) {
    std::size_t total = 0;
    bool need_input = buffer_.size() == 0;
    while (!parser.is_done()) {
      if (need_input) {
        error_code ec = co_await read_more();
        if (ec == asio::error::eof) parser.put_eof(ec);
        if (ec) co_return ec;
      }
      auto& body = parser.get().body();
      body.data = chunk_;
      body.size = sizeof chunk_;
      error_code ec;
      buffer_.consume(parser.put(buffer_.data(), ec));
      const std::size_t got = sizeof chunk_ - body.size;
      body.data = nullptr;
      total += got;
      if (total > limit) co_return http::error::body_limit;
      if (out) out->append(chunk_, got);
      if (ec == http::error::need_more) {
        need_input = true;
      } else if (ec && ec != http::error::need_buffer) {
        co_return ec;
      } else {
        need_input = buffer_.size() == 0;
      }
    }
    co_return error_code{};
  }

  template <class Buffers>
  awaitable<error_code> write(const Buffers& buffers) {
    stream_.expires_after(config_.idle_limit);
    error_code ec;
    co_await asio::async_write(stream_, buffers, redirect_error(use_awaitable, ec));
    co_return ec;
  }

  // Sends a reply: `reply`'s status, headers and body, then `file`'s range when given.
  // False when the connection broke.
  awaitable<bool> send(const Reply& reply, const StaticFile* file, bool head_only, bool keep,
                       unsigned version) {
    const std::uint64_t length = reply.body.size() + (file ? file->length : 0);
    // Appended piece by piece into one buffer, with no text of its own per line.
    std::string head;
    head.reserve(256);
    head.append("HTTP/1.1 ").append(std::to_string(reply.status)).append(" ");
    const auto reason = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(reply.status)));
    head.append(reason.data(), reason.size()).append("\r\n");
    for (const auto& [name, value] : reply.headers) {
      if (equals_ignoring_case(name, "Content-Length") || equals_ignoring_case(name, "Transfer-Encoding")) continue;
      head.append(name).append(": ").append(value).append("\r\n");
    }
    head.append("Content-Length: ").append(std::to_string(length)).append("\r\n");
    if (!keep) head += "Connection: close\r\n";
    if (keep && version == 10) head += "Connection: keep-alive\r\n";
    head.append("Date: ").append(http_date()).append("\r\nServer: tabulo\r\n\r\n");

    const std::string_view body = head_only ? std::string_view() : std::string_view(reply.body);
    // A file that fits in one chunk is read first and goes out in the same write as the
    // header: one system call and one segment fewer. A read failure is reported only after
    // the header was sent, as when the file is sent after it.
    std::size_t read_ahead = 0;
    std::exception_ptr read_failure;
    if (file && !head_only && file->length <= kFileChunk) {
      try {
        read_ahead = file->read_at(file->offset, file_chunk_.data(), static_cast<std::size_t>(file->length));
      } catch (...) {
        read_failure = std::current_exception();
      }
    }
    const std::array<asio::const_buffer, 3> buffers{asio::buffer(head), asio::buffer(body),
                                                    asio::buffer(file_chunk_.data(), read_ahead)};
    const error_code ec = co_await write(buffers);
    if (ec) {
      log_error(ec);
      co_return false;
    }
    if (!file || head_only) co_return true;
    if (read_failure) {
      report(read_failure);
      co_return false;
    }
    try {
      for (std::uint64_t sent = read_ahead; sent < file->length;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kFileChunk, file->length - sent));
        const std::size_t n = file->read_at(file->offset + sent, file_chunk_.data(), want);
        if (n == 0) co_return false;  // the file shrank: the promised length cannot be kept
        const error_code chunk_error = co_await write(asio::buffer(file_chunk_.data(), n));
        if (chunk_error) {
          log_error(chunk_error);
          co_return false;
        }
        sent += n;
      }
    } catch (...) {
      report(std::current_exception());
      co_return false;
    }
    co_return true;
  }

  // Closes gracefully: no more sending, drop what the client still sends for a short while.
  awaitable<void> close() {
    error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.expires_after(std::min<std::chrono::milliseconds>(kLinger, config_.idle_limit));
    while (!ec) {
      co_await stream_.async_read_some(asio::buffer(chunk_), redirect_error(use_awaitable, ec));
    }
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  const Config& config_;
  const std::vector<Route>& routes_;
  char chunk_[kReadSize];
  std::vector<char> file_chunk_ = std::vector<char>(kFileChunk);
};

awaitable<void> serve_connection(tcp::socket socket, const Config& config, const std::vector<Route>& routes) {
  try {
    Connection connection(std::move(socket), config, routes);
    co_await connection.serve();
  } catch (...) {
    report(std::current_exception());
  }
}

}  // namespace

struct Server::Impl {
  Impl(Config c, std::vector<Route> r) : config(std::move(c)), routes(std::move(r)) {}

  Config config;
  std::vector<Route> routes;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};

  awaitable<void> accept_loop() {
    for (;;) {
      error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(redirect_error(use_awaitable, ec));
      if (ec == asio::error::operation_aborted) co_return;
      if (ec) {  // for instance out of file descriptors: wait a little before trying again
        log_error(ec);
        asio::steady_timer pause(io, std::chrono::milliseconds(100));
        co_await pause.async_wait(redirect_error(use_awaitable, ec));
        continue;
      }
      start(std::move(socket));
      // Take every other connection already waiting, so that under load new connections do not
      // each wait for a whole pass over the busy ones (the acceptor is non-blocking).
      for (;;) {
        tcp::socket more(io);
        acceptor.accept(more, ec);
        if (ec) break;
        start(std::move(more));
      }
    }
  }

  void start(tcp::socket socket) {
    error_code ec;
    // Replies go out as a header write followed by body writes: do not hold the latter back.
    socket.set_option(tcp::no_delay(true), ec);
    asio::co_spawn(io, serve_connection(std::move(socket), config, routes), asio::detached);
  }
};

Server::Server(Config config, std::vector<Route> routes)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(routes))) {
  const tcp::endpoint endpoint(asio::ip::make_address(impl_->config.listen_address), impl_->config.port);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->acceptor.non_blocking(true);
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
}

Server::~Server() = default;

std::uint16_t Server::port() const { return impl_->acceptor.local_endpoint().port(); }

void Server::run() { impl_->io.run(); }

void Server::stop() { impl_->io.stop(); }

}  // namespace app

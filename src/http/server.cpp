#include <utility>  // before Asio (Boost 1.74)

#include "http/server.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <exception>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "http/failure_log.hpp"
#include "http/respond.hpp"
#include "http/static_files.hpp"
#include "http/text.hpp"
#include "os/file_descriptor.hpp"

namespace http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using asio::awaitable;
using asio::redirect_error;
using asio::use_awaitable;
using error_code = boost::system::error_code;
using Parser = bhttp::request_parser<bhttp::buffer_body>;
using namespace std::literals;

constexpr std::size_t kReadSize = 8192;
// A file part up to this size is read into a buffer that lives only while it is sent and goes
// out in the same write as the header: one system call and one segment fewer. Of a larger one
// (and for HEAD) only the first kFirstPiece bytes are, one page; the rest goes out with
// sendfile(2), straight from the page cache.
constexpr std::uint64_t kFilePiece = 64 * 1024;
constexpr std::uint64_t kFirstPiece = 4096;
// How long a closing connection keeps reading (and dropping) what the client still sends, so
// that closing with unread input does not reset the connection before the reply is read.
constexpr std::chrono::milliseconds kLinger{1000};
// Descriptors kept back from the open-file limit for the process itself (standard streams,
// the listening socket, the event loop, the signal pipe, the client waiting at the cap, the
// database with its log and index on two connections, the key file and its replacement, the
// random source), and what one connection may hold at once (its socket, and a static file or
// the mail program's pipe and process).
constexpr std::uint64_t kReservedDescriptors = 32;
constexpr std::uint64_t kDescriptorsPerConnection = 4;
// How long a stop waits for handlers that are still waiting on something (the mail program)
// before run() returns without them.
constexpr std::chrono::milliseconds kAbandonAfter{1000};

asio::const_buffer bytes(std::string_view text) {
  return asio::const_buffer(text.data(), text.size());
}

bool is_http_error(const error_code& ec) {
  return &ec.category() == &bhttp::make_error_code(bhttp::error::bad_target).category();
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
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                  tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    text = buf;
    made = now;
  }
  return text;
}

Request request_of(const Parser::value_type& message) {
  Headers headers;
  for (const auto& field : message) headers.emplace_back(field.name_string(), field.value());
  return Request(std::string(message.method_string()), std::string(message.target()),
                 std::move(headers));
}

// A request whose final transfer coding is not chunked has no length the server can know
// (RFC 9112, section 6.3): it is refused, so that its body is never read as another request.
error_code check_framing(const Parser& parser) {
  if (parser.get().count(bhttp::field::transfer_encoding) > 0 && !parser.chunked()) {
    return bhttp::error::bad_transfer_encoding;
  }
  return {};
}

// An HTTP/1.1 request names its host in one Host header, and no request has two (RFC 9112,
// section 3.2): anything else is refused.
error_code check_host(const Parser& parser) {
  const std::size_t hosts = parser.get().count(bhttp::field::host);
  if (hosts > 1 || (hosts == 0 && parser.get().version() >= 11)) return bhttp::error::bad_field;
  return {};
}

// What a full read buffer holds when a chunked body cannot go on: the trailer after the last
// chunk (its size line is all zeros), or else an overlong chunk-size line.
bool holds_trailer(std::string_view data) {
  if (data.starts_with("\r\n")) data.remove_prefix(2);
  const std::size_t line_end = data.find("\r\n");
  if (line_end == std::string_view::npos) return false;
  const std::string_view line = data.substr(0, line_end);
  const std::size_t digits =
      std::min(line.find_first_not_of("0123456789abcdefABCDEF"), line.size());
  return digits > 0 && line.substr(0, digits).find_first_not_of('0') == std::string_view::npos;
}

// Takes an entry out of a list when it goes, also when its coroutine is destroyed unfinished.
template <class T>
struct ListEntry {
  ListEntry(std::list<T>& list, T value) : list(list), at(list.insert(list.end(), value)) {}
  ~ListEntry() { list.erase(at); }
  ListEntry(const ListEntry&) = delete;
  ListEntry& operator=(const ListEntry&) = delete;
  std::list<T>& list;
  typename std::list<T>::iterator at;
};

class Connection;

// What the connections share with the server, on its thread: the list of them, so that a stop
// can cut them all and a client at the cap can displace one, and the wait of the accept loop
// when a client waits at the cap.
struct Connections {
  std::list<Connection*> list;
  asio::steady_timer* room = nullptr;  // the accept loop waits on it at the cap
  bool client_waiting = false;         // ... and a client waits for a place

  // A connection may be displaced now or sooner than the accept loop knew.
  void displaceable() {
    if (client_waiting) room->cancel();
  }
};

class Connection {
 public:
  // What the connection is doing, for the choice of one to displace.
  enum class Phase {
    waiting,    // for a request: nothing of it received yet
    in_header,  // some of the request's header received
    busy,       // the header is complete: reading the body, answering, sending the reply
    closing,    // the reply went out; dropping what the client still sends before the close
  };

  Connection(tcp::socket socket, const Settings& settings, const RouteTable& routes,
             Connections& all)
      : stream_(std::move(socket)),
        buffer_(settings.max_header_bytes + kReadSize),
        settings_(settings),
        routes_(routes),
        all_(all),
        entry_(all.list, this) {}

  awaitable<void> serve() {
    for (;;) {
      const bool keep = co_await serve_request();
      if (!keep || cut_) break;
    }
    co_await close();
  }

  // Ends the connection now: the socket is closed, so that what it waits for ends at once,
  // and nothing more is read or sent. A handler that is running goes on; its reply is dropped.
  void cut() {
    cut_ = true;
    error_code ec;
    stream_.socket().close(ec);
  }
  bool is_cut() const { return cut_; }

  Phase phase() const { return phase_; }
  // Since when it has been waiting for its request (waiting, in_header), or closing.
  Clock::time_point since() const { return since_; }

 private:
  // The body of the request being answered, read from the connection on demand.
  class Body final : public BodyReader {
   public:
    Body(Connection& connection, Parser& parser, bool expects_continue)
        : connection_(connection), parser_(parser), expects_continue_(expects_continue) {}

    awaitable<BodyText> read() override {
      used_ = true;
      error_code ec;
      if (expects_continue_ && !parser_.is_done()) {
        ec = co_await connection_.write(std::array{bytes("HTTP/1.1 100 Continue\r\n\r\n"sv)});
      }
      std::string text;
      if (!ec)
        ec = co_await connection_.read_body(parser_, connection_.settings_.max_body_bytes, &text);
      if (ec) co_return model::Unexpected{ec};
      co_return text;
    }

    // Whether a client waiting for "100 Continue" was left waiting: it may never send the body.
    bool left_waiting() const { return expects_continue_ && !used_; }

   private:
    Connection& connection_;
    Parser& parser_;
    bool expects_continue_;
    bool used_ = false;
  };

  // Answers one request; false when the connection is to be closed.
  awaitable<bool> serve_request() {
    enter(Phase::waiting);
    Parser parser;
    parser.header_limit(static_cast<std::uint32_t>(settings_.max_header_bytes));
    parser.body_limit(settings_.max_body_bytes);
    error_code ec = co_await read_header(parser);
    if (!ec) ec = check_framing(parser);
    if (!ec) ec = check_host(parser);
    if (ec) {
      co_await refuse(ec);
      co_return false;
    }
    const auto& message = parser.get();
    const Request request = request_of(message);
    Body body(*this, parser,
              equals_ignoring_case(request.find_header("Expect").value_or(""), "100-continue"));
    Responded response = co_await respond(request, body, routes_, settings_);
    if (cut_) co_return false;
    if (!response) {
      co_await refuse(response.error());
      co_return false;
    }

    bool keep = message.keep_alive() && !response->close;
    if (keep && !parser.is_done()) {
      const auto remaining = parser.content_length_remaining();
      if (body.left_waiting()) {
        keep = false;
      } else if (remaining) {
        keep = *remaining <= settings_.unread_body_drain;  // drained after the reply
      } else {
        // Chunked: how much is left shows only by reading it.
        ec = co_await read_body(parser, settings_.unread_body_drain, nullptr);
        if (ec && is_http_error(ec) && ec != bhttp::error::body_limit) {
          co_await refuse(ec);
          co_return false;
        }
        keep = !ec;
      }
    }
    const bool sent = co_await send(*response, request.method() == "HEAD", keep, message.version());
    if (!sent) co_return false;
    if (keep && !parser.is_done()) {
      ec = co_await read_body(parser, settings_.unread_body_drain, nullptr);
      keep = !ec;
    }
    // An idle connection keeps no read buffer.
    if (buffer_.size() == 0) buffer_.shrink_to_fit();
    co_return keep;
  }

  // The reply to a request that could not be read: 431, 413 or 400, or nothing when the peer
  // is gone or timed out.
  awaitable<void> refuse(const error_code& ec) {
    int status = 0;
    if (ec == bhttp::error::header_limit) {
      status = 431;
    } else if (ec == bhttp::error::body_limit) {
      status = 413;
    } else if (is_http_error(ec) && ec != bhttp::error::partial_message &&
               ec != bhttp::error::end_of_stream) {
      status = 400;
    } else {
      log_failure(ec);
    }
    if (status != 0) {
      const Response refusal{Reply{status, {}, ""}};
      co_await send(refusal, false, false, 11);
    }
  }

  // Reads more input into the buffer, which never holds more than its maximum.
  awaitable<error_code> read_more() {
    if (cut_) co_return asio::error::operation_aborted;
    const std::size_t room = buffer_.max_size() - buffer_.size();
    if (room == 0) co_return bhttp::error::buffer_overflow;
    stream_.expires_at(std::min(Clock::now() + settings_.idle_limit, header_due_));
    error_code ec;
    const std::size_t n = co_await stream_.async_read_some(
        buffer_.prepare(std::min(kReadSize, room)), redirect_error(use_awaitable, ec));
    buffer_.commit(n);
    co_return ec;
  }

  // Reads a request's header, which must arrive whole within the header deadline of its
  // first byte.
  awaitable<error_code> read_header(Parser& parser) {
    for (;;) {
      if (buffer_.size() > 0) {
        if (phase_ == Phase::waiting) {
          phase_ = Phase::in_header;
          header_due_ = Clock::now() + settings_.header_deadline;
        }
        error_code ec;
        buffer_.consume(parser.put(buffer_.data(), ec));
        if (parser.is_header_done()) {
          phase_ = Phase::busy;
          header_due_ = Clock::time_point::max();
          co_return error_code{};
        }
        if (ec != bhttp::error::need_more) co_return ec;
      }
      error_code ec = co_await read_more();
      if (ec == asio::error::eof && parser.got_some()) {
        parser.put_eof(ec);
        if (!ec) ec = bhttp::error::partial_message;
      }
      if (ec) co_return ec;
    }
  }

  // Reads the rest of the body, appending it to *out when given. More than `limit` bytes fail
  // with body_limit; a chunk-size line or trailer that fills the buffer fails with bad_chunk or
  // header_limit.
  awaitable<error_code> read_body(Parser& parser, std::size_t limit, std::string* out) {
    std::string dropped;
    std::string& into = out ? *out : dropped;
    std::size_t total = 0;
    bool need_input = buffer_.size() == 0;
    while (!parser.is_done()) {
      if (need_input) {
        error_code ec = co_await read_more();
        if (ec == bhttp::error::buffer_overflow) {
          const std::string_view held(static_cast<const char*>(buffer_.data().data()),
                                      buffer_.size());
          ec = holds_trailer(held) ? bhttp::error::header_limit : bhttp::error::bad_chunk;
        }
        if (ec == asio::error::eof) parser.put_eof(ec);
        if (ec) co_return ec;
      }
      const std::size_t start = out ? into.size() : 0;
      into.resize(start + kReadSize);
      auto& body = parser.get().body();
      body.data = into.data() + start;
      body.size = kReadSize;
      error_code ec;
      buffer_.consume(parser.put(buffer_.data(), ec));
      const std::size_t got = kReadSize - body.size;
      body.data = nullptr;
      into.resize(start + got);
      total += got;
      if (total > limit) co_return bhttp::error::body_limit;
      if (ec == bhttp::error::need_more) {
        need_input = true;
      } else if (ec && ec != bhttp::error::need_buffer) {
        co_return ec;
      } else {
        need_input = buffer_.size() == 0;
      }
    }
    co_return error_code{};
  }

  // Writes the buffers whole, as the socket takes them, each write with the idle limit afresh:
  // a long reply to a slow reader goes on as long as something is sent.
  template <std::size_t N>
  awaitable<error_code> write(const std::array<asio::const_buffer, N>& buffers) {
    beast::buffers_suffix<std::array<asio::const_buffer, N>> rest(buffers);
    while (asio::buffer_size(rest) > 0) {
      if (cut_) co_return asio::error::operation_aborted;
      stream_.expires_after(settings_.idle_limit);
      error_code ec;
      const std::size_t n =
          co_await stream_.async_write_some(rest, redirect_error(use_awaitable, ec));
      if (ec) co_return ec;
      rest.consume(n);
    }
    co_return error_code{};
  }

  // The status line and headers of a reply whose body is `length` bytes long.
  static std::string head_of(const Reply& reply, std::uint64_t length, bool keep,
                             unsigned version) {
    // Appended piece by piece into one buffer, with no text of its own per line.
    std::string head;
    head.reserve(256);
    head.append("HTTP/1.1 ").append(std::to_string(reply.status)).append(" ");
    const auto reason =
        bhttp::obsolete_reason(bhttp::int_to_status(static_cast<unsigned>(reply.status)));
    head.append(reason.data(), reason.size()).append("\r\n");
    for (const auto& [name, value] : reply.headers) {
      if (equals_ignoring_case(name, "Content-Length") ||
          equals_ignoring_case(name, "Transfer-Encoding"))
        continue;
      head.append(name).append(": ").append(value).append("\r\n");
    }
    head.append("Content-Length: ").append(std::to_string(length)).append("\r\n");
    if (!keep) head += "Connection: close\r\n";
    if (keep && version == 10) head += "Connection: keep-alive\r\n";
    head.append("Date: ").append(http_date()).append("\r\nServer: tabulo\r\n\r\n");
    return head;
  }

  // Sends a response: its reply's status, headers and body, then its file part when there is
  // one. False when the connection broke or the file could not be sent whole.
  awaitable<bool> send(const Response& response, bool head_only, bool keep, unsigned version) {
    const Reply& reply = response.reply;
    const std::string_view body = head_only ? std::string_view() : std::string_view(reply.body);
    const FileRange* file = response.file ? &*response.file : nullptr;
    const std::uint64_t file_length = file ? file->length() : 0;
    if (file_length == 0) {
      const std::string head = head_of(reply, reply.body.size(), keep, version);
      const error_code ec = co_await write(std::array{bytes(head), bytes(body)});
      if (ec) log_failure(ec);
      co_return !ec;
    }
    // The file's first piece (see kFilePiece) is read before anything goes out, so that a file
    // that cannot be read is answered with 404 "File not found" instead.
    const std::size_t first = head_only || file_length > kFilePiece
                                  ? static_cast<std::size_t>(std::min(file_length, kFirstPiece))
                                  : static_cast<std::size_t>(file_length);
    std::unique_ptr<char[]> piece(new char[first]);
    std::size_t got = 0;
    bool unreadable = false;
    try {
      got = file->read_at(file->offset(), piece.get(), first);
    } catch (const std::system_error&) {
      unreadable = true;
    }
    if (unreadable) {
      // Named: g++ 12 destroys a temporary argument of an awaited call twice.
      const Response not_found{file_not_found_reply()};
      const bool sent = co_await send(not_found, head_only, keep, version);
      co_return sent;
    }
    const std::string head = head_of(reply, reply.body.size() + file_length, keep, version);
    const error_code ec = co_await write(
        std::array{bytes(head), bytes(body), asio::const_buffer(piece.get(), head_only ? 0 : got)});
    if (ec) {
      log_failure(ec);
      co_return false;
    }
    if (head_only) co_return true;
    if (got < first) co_return false;  // the file shrank: the promised length cannot be kept
    piece.reset();
    if (first == file_length) co_return true;
    const bool rest_sent = co_await send_file(*file, file->offset() + first, file_length - first);
    co_return rest_sent;
  }

  // Sends `length` bytes of the file from `from` on, from the page cache to the socket with
  // sendfile(2), which needs no buffer of ours, waiting whenever the socket is full. False when
  // they cannot be sent whole.
  awaitable<bool> send_file(const FileRange& file, std::uint64_t from, std::uint64_t length) {
    auto& socket = stream_.socket();
    error_code ec;
    socket.native_non_blocking(true, ec);
    off_t offset = static_cast<off_t>(from);
    for (std::uint64_t left = length; left > 0 && !ec;) {
      if (cut_) co_return false;
      const ssize_t n =
          ::sendfile(socket.native_handle(), file.descriptor(), &offset,
                     static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 30)));
      if (n > 0) {
        left -= static_cast<std::uint64_t>(n);
      } else if (n == 0) {
        co_return false;  // the file shrank: the promised length cannot be kept
      } else if (errno == EAGAIN) {
        ec = co_await wait_writable();
      } else if (errno != EINTR) {
        ec = error_code(errno, boost::system::system_category());
      }
    }
    if (ec) log_failure(ec);
    co_return !ec;
  }

  // Waits until the socket takes more, within the idle limit.
  awaitable<error_code> wait_writable() {
    if (cut_) co_return asio::error::operation_aborted;
    asio::steady_timer limit(stream_.get_executor(), settings_.idle_limit);
    // Cleared once the wait is over, so that a late expiry touches nothing.
    const auto waiting = std::make_shared<tcp::socket*>(&stream_.socket());
    limit.async_wait([waiting](error_code expired) {
      if (!expired && *waiting) (*waiting)->cancel();
    });
    error_code ec;
    co_await stream_.socket().async_wait(tcp::socket::wait_write,
                                         redirect_error(use_awaitable, ec));
    *waiting = nullptr;
    if (ec == asio::error::operation_aborted) ec = beast::error::timeout;
    co_return ec;
  }

  // Closes gracefully: no more sending, drop what the client still sends for a short while.
  awaitable<void> close() {
    if (cut_) co_return;
    enter(Phase::closing);
    error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.expires_after(std::min<std::chrono::milliseconds>(kLinger, settings_.idle_limit));
    std::array<char, 1024> dropped;
    while (!ec) {
      co_await stream_.async_read_some(asio::buffer(dropped), redirect_error(use_awaitable, ec));
    }
    stream_.close();
  }

  // Enters a phase in which the connection may be displaced.
  void enter(Phase phase) {
    phase_ = phase;
    since_ = Clock::now();
    all_.displaceable();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  const Settings& settings_;
  const RouteTable& routes_;
  Connections& all_;
  Phase phase_ = Phase::waiting;
  Clock::time_point since_ = Clock::now();
  // While a header is read: when it must be complete.
  Clock::time_point header_due_ = Clock::time_point::max();
  bool cut_ = false;
  const ListEntry<Connection*> entry_;  // in the server's list while it exists
};

awaitable<void> serve_connection(std::unique_ptr<Connection> connection) {
  try {
    co_await connection->serve();
  } catch (...) {
    log_failure(std::current_exception());
  }
}

std::uint64_t soft_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return limit.rlim_cur;
}

// The write end of the pipe through which the signal handler wakes the server; -1 when no
// server stops on signals.
std::atomic<int> stop_signal_pipe{-1};

// Gives both signals their default action back, so that a second one ends the process even
// while the server's thread is busy, and wakes the server. Async-signal-safe calls only.
void on_stop_signal(int signal) {
  const int saved_errno = errno;
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(SIGINT, &default_action, nullptr);
  ::sigaction(SIGTERM, &default_action, nullptr);
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(stop_signal_pipe.load(), &byte, 1);
  errno = saved_errno;
}

}  // namespace

std::size_t connection_cap_for(std::size_t wanted, std::uint64_t open_file_limit) {
  const std::uint64_t room =
      open_file_limit > kReservedDescriptors
          ? (open_file_limit - kReservedDescriptors) / kDescriptorsPerConnection
          : 0;
  return static_cast<std::size_t>(
      std::max<std::uint64_t>(1, std::min<std::uint64_t>(wanted, room)));
}

void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

struct Server::Impl {
  Impl(Settings s, RouteTable r)
      : settings(std::move(s)),
        routes(std::move(r)),
        cap(connection_cap_for(settings.max_connections, soft_open_file_limit())) {
    connections.room = &room;
  }
  ~Impl() { release_signals(); }

  Settings settings;
  RouteTable routes;
  std::size_t cap;
  std::size_t open = 0;
  bool stopping = false;
  // Before the io_context: a coroutine abandoned at a stop is destroyed with it, and its
  // connection or timer then still takes itself out of these.
  Connections connections;
  std::list<asio::steady_timer*> repeating;  // the timers of run_every()
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  // Waited on by the accept loop at the cap; cancelled whenever a connection ends, and when one
  // becomes displaceable while a client waits.
  asio::steady_timer room{io};
  // How long a stop waits for the last connections.
  asio::steady_timer abandon{io};
  // stop_on_signals(): the pipe from the signal handler, and the actions it replaced.
  asio::posix::stream_descriptor signal_reader{io};
  os::FileDescriptor signal_writer;
  struct sigaction replaced_int {};
  struct sigaction replaced_term {};

  awaitable<void> accept_loop() {
    while (!stopping) {
      error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(redirect_error(use_awaitable, ec));
      if (stopping) break;
      if (ec) {  // for instance out of file descriptors: wait a little before trying again
        log_failure(ec);
        asio::steady_timer pause(io, std::chrono::milliseconds(100));
        co_await pause.async_wait(redirect_error(use_awaitable, ec));
        continue;
      }
      // At the cap the client waits for a place, while the clients after it wait in the listen
      // backlog: a connection ends, or the client displaces one.
      while (open >= cap && !stopping) {
        room.expires_at(displace());
        connections.client_waiting = true;
        co_await room.async_wait(redirect_error(use_awaitable, ec));
        connections.client_waiting = false;
      }
      if (stopping) break;
      start(std::move(socket));
      // Take every other connection already waiting, so that under load new connections do not
      // each wait for a whole pass over the busy ones (the acceptor is non-blocking).
      while (open < cap) {
        tcp::socket more(io);
        acceptor.accept(more, ec);
        if (ec) break;
        start(std::move(more));
      }
    }
  }

  // Cuts the connection that a client waiting at the cap displaces, if there is one yet: a
  // connection that is closing; else the one that has waited longest with nothing of its next
  // request received; else the one that has waited longest in the middle of a header; the
  // last two only once they have waited Settings::displace_after. A connection whose header is
  // complete is never displaced. Returns when to look again: when the first connection becomes
  // displaceable, or never when it cut one or one that was cut is still ending (a connection's
  // end, or one becoming displaceable, cancels the wait).
  Clock::time_point displace() {
    using Phase = Connection::Phase;
    const auto order = [](Phase phase) {
      return phase == Phase::closing ? 0 : phase == Phase::waiting ? 1 : 2;
    };
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    Connection* chosen = nullptr;
    for (Connection* connection : connections.list) {
      if (connection->is_cut()) return Clock::time_point::max();
      const Phase phase = connection->phase();
      if (phase == Phase::busy) continue;
      const Clock::time_point from = phase == Phase::closing
                                         ? connection->since()
                                         : connection->since() + settings.displace_after;
      if (from > now) {
        next = std::min(next, from);
      } else if (!chosen || std::pair(order(phase), connection->since()) <
                                std::pair(order(chosen->phase()), chosen->since())) {
        chosen = connection;
      }
    }
    if (!chosen) return next;
    chosen->cut();
    return Clock::time_point::max();
  }

  void start(tcp::socket socket) {
    error_code ec;
    // Replies go out as a header write followed by body writes: do not hold the latter back.
    socket.set_option(tcp::no_delay(true), ec);
    // Made here rather than in its coroutine, so that a stop finds it from now on.
    auto connection =
        std::make_unique<Connection>(std::move(socket), settings, routes, connections);
    ++open;
    asio::co_spawn(io, serve_connection(std::move(connection)), [this](std::exception_ptr) {
      --open;
      room.cancel();
      if (stopping && open == 0) abandon.cancel();
    });
  }

  awaitable<void> repeat(std::chrono::milliseconds period, std::function<void()> task) {
    asio::steady_timer timer(io);
    const ListEntry<asio::steady_timer*> entry(repeating, &timer);
    while (!stopping) {
      timer.expires_after(period);
      error_code ec;
      co_await timer.async_wait(redirect_error(use_awaitable, ec));
      if (stopping) break;
      try {
        task();
      } catch (...) {
        log_failure(std::current_exception());
      }
    }
  }

  awaitable<void> stop_on_signal() {
    char signal = 0;
    error_code ec;
    co_await signal_reader.async_read_some(asio::buffer(&signal, 1),
                                           redirect_error(use_awaitable, ec));
    if (!ec) begin_stop();
  }

  // Stops accepting, cuts every connection and ends the periodic tasks; run() returns once the
  // last connection is gone, or kAbandonAfter from now.
  void begin_stop() {
    if (stopping) return;
    stopping = true;
    error_code ec;
    acceptor.close(ec);
    room.cancel();
    signal_reader.close(ec);
    for (asio::steady_timer* timer : repeating) timer->cancel();
    for (Connection* connection : connections.list) connection->cut();
    if (open == 0) return;
    abandon.expires_after(kAbandonAfter);
    abandon.async_wait([this](error_code cancelled) {
      if (!cancelled) io.stop();
    });
  }

  // Gives the signals back the actions they had when no signal came, and closes the pipe.
  void release_signals() {
    if (!signal_writer) return;
    for (const auto& [signal, replaced] :
         {std::pair{SIGINT, &replaced_int}, {SIGTERM, &replaced_term}}) {
      struct sigaction current {};
      if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == on_stop_signal)
        ::sigaction(signal, replaced, nullptr);
    }
    stop_signal_pipe.store(-1);
  }
};

Server::Server(Settings settings, RouteTable routes)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(routes))) {
  const tcp::endpoint endpoint(asio::ip::make_address(impl_->settings.listen_address),
                               impl_->settings.port);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->acceptor.non_blocking(true);
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
}

Server::~Server() = default;

std::uint16_t Server::port() const { return impl_->acceptor.local_endpoint().port(); }

std::size_t Server::connection_cap() const { return impl_->cap; }

void Server::run() { impl_->io.run(); }

void Server::run_every(std::chrono::milliseconds period, std::function<void()> task) {
  asio::co_spawn(impl_->io, impl_->repeat(period, std::move(task)), asio::detached);
}

void Server::stop() {
  asio::post(impl_->io, [impl = impl_.get()] { impl->begin_stop(); });
}

void Server::stop_on_signals() {
  Impl& impl = *impl_;
  if (impl.signal_writer) return;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) throw os::system_failure("pipe2");
  impl.signal_writer = os::FileDescriptor(ends[1]);
  impl.signal_reader.assign(ends[0]);
  stop_signal_pipe.store(ends[1]);
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &impl.replaced_int);
  ::sigaction(SIGTERM, &action, &impl.replaced_term);
  asio::co_spawn(impl.io, impl.stop_on_signal(), asio::detached);
}

}  // namespace http

// Fuzzes the road of a request from raw bytes, in process and without sockets: HTTP parsing
// with Beast's request parser (limits as the server sets them), then what the server does with
// each request: the static-file layer, the route table with its parameter list, and the real
// handlers. Several pipelined requests in one input are answered one after another.
//
// The working directory is a temporary one: "public" holds a few files, the session key file
// a fixed key, and the database path lies in a directory that does not exist, so that every
// database action fails the same way (a 500 error page) and no state carries over from one
// input to the next. A file beside "public" must never be served.
//
// Besides crashes and sanitizer reports it checks every reply: a status between 100 and 599,
// header names and values that cannot break the framing, and a failure escaping the handlers
// only of the kinds the server answers with its failure reply (no std::logic_error, no
// bad_variant_access and the like: those are faults).
#include <utility>  // before Asio (Boost 1.74)

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/http.hpp>

#include "app/action.hpp"
#include "app/config.hpp"
#include "app/routes.hpp"
#include "app/static_files.hpp"
#include "support/temp_dir.hpp"
#include "check.hpp"

namespace {

using fuzz::check;

namespace asio = boost::asio;
namespace http = boost::beast::http;
using namespace std::literals;

constexpr int kMaxRequests = 8;
constexpr std::string_view kInside = "inside";  // every file under "public" starts with this

struct World {
  testing_support::TempDir dir;
  app::Config config;
  std::vector<app::Route> routes = app::routes();

  World() {
    namespace fs = std::filesystem;
    const fs::path public_dir = dir.path() / "public";
    fs::create_directories(public_dir / "javascripts");
    fs::create_directories(public_dir / "css" / "empty");
    testing_support::write_file((public_dir / "javascripts" / "client.js").string(), "inside js");
    testing_support::write_file((public_dir / "css" / "a.min.css").string(), "inside css");
    testing_support::write_file((public_dir / "x.tar.gz").string(), "inside an archive");
    testing_support::write_file(dir.file("secret"), "outside");
    std::string key(96, '\0');
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>(i * 37 + 11);
    testing_support::write_file(dir.file("sessionKey"), key);

    config.port = 0;
    config.public_dir = public_dir.string();
    config.session_key_path = dir.file("sessionKey");
    config.database_path = dir.file("no-such-directory/database");
    config.mail_program = "/bin/false";
    config.clock = [] { return model::make_utc(2015, 8, 9, 10, 11, 12); };
  }
};

World& world() {
  static World w;
  return w;
}

app::Request request_of(const http::request<http::string_body>& message) {
  app::Request request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  for (const auto& field : message) request.headers.emplace_back(field.name_string(), field.value());
  const std::string body = message.body();
  request.read_body = [body]() -> asio::awaitable<std::string> { co_return body; };
  return request;
}

void check_headers(const app::Reply& reply) {
  check(reply.status >= 100 && reply.status <= 599);
  for (const auto& [name, value] : reply.headers) {
    check(!name.empty() && name.find_first_of(":\r\n\0 "sv) == std::string::npos);
    check(value.find_first_of("\r\n\0"sv) == std::string::npos);
  }
}

// A file may be served only from inside "public".
void check_file(const app::StaticFile& file) {
  check_headers(file.head);
  if (file.length == 0) return;
  std::string head(kInside.size(), '\0');
  check(file.read_at(0, head.data(), head.size()) == head.size() && head == kInside);
  std::string part(static_cast<std::size_t>(file.length), '\0');
  check(file.read_at(file.offset, part.data(), part.size()) == part.size());
}

// What the server does with one parsed request, up to the reply it would send.
void answer(const app::Request& request) {
  World& w = world();
  const auto file =
      app::serve_static(w.config.public_dir, app::decode_path_segments(request.path()),
                        request.find_header("Range"));
  if (file) {
    check_file(*file);
    return;
  }
  asio::io_context io;
  std::optional<app::Reply> reply;
  std::exception_ptr failure;
  asio::co_spawn(io, app::dispatch(w.routes, request, w.config),
                 [&](std::exception_ptr e, app::Reply r) {
                   failure = e;
                   if (!e) reply = std::move(r);
                 });
  io.run();
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::logic_error&) {
      std::abort();
    } catch (const std::runtime_error&) {
      return;  // the server failure reply
    } catch (...) {
      std::abort();
    }
  }
  check(reply.has_value());
  check_headers(*reply);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const app::Config& config = world().config;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (int n = 0; n < kMaxRequests && !rest.empty(); ++n) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(config.max_header_bytes));
    parser.body_limit(config.max_body_bytes);
    parser.eager(true);
    boost::system::error_code ec;
    while (!parser.is_done()) {
      const std::size_t used = parser.put(asio::buffer(rest.data(), rest.size()), ec);
      rest.remove_prefix(used);
      if (ec == http::error::need_more && rest.empty()) parser.put_eof(ec);
      if (ec && ec != http::error::need_more) return 0;  // not valid HTTP: 400, connection closed
      if (used == 0 && !parser.is_done()) return 0;
    }
    const auto& message = parser.get();
    answer(request_of(message));
    if (!message.keep_alive()) return 0;
  }
  return 0;
}

// Fuzzes the road of a request from raw bytes, in process and without sockets: HTTP parsing
// with Beast's request parser (limits as the server sets them), then respond() with the real
// route table and handlers, as the server calls it. Several pipelined requests in one input are
// answered one after another.
//
// The working directory is a temporary one: "public" holds a few files, the session key file
// a fixed key, and the database path lies in a directory that does not exist, so that every
// database action fails the same way (a 500 error page) and no state carries over from one
// input to the next. A file beside "public" must never be served.
//
// Besides crashes and sanitizer reports it checks every reply: a status between 100 and 599,
// header names and values that cannot break the framing, and a failure escaping a handler only
// of the kinds the server answers with its failure reply (no std::logic_error, no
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

#include "app/config.hpp"
#include "app/route_table.hpp"
#include "check.hpp"
#include "http/action.hpp"
#include "http/respond.hpp"
#include "support/in_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using fuzz::check;

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using namespace std::literals;

constexpr int kMaxRequests = 8;
constexpr std::string_view kInside = "inside";  // every file under "public" starts with this

// A handler that lets only the failures through that the server answers with its failure
// reply, and the action's own endings.
http::Handler checked(http::Handler inner) {
  return [inner = std::move(inner)](http::Action& action) -> asio::awaitable<void> {
    try {
      co_await inner(action);
    } catch (const http::RedirectEnding&) {
      throw;
    } catch (const http::ErrorEnding&) {
      throw;
    } catch (const http::DeclineEnding&) {
      throw;
    } catch (const std::logic_error&) {
      std::abort();
    } catch (const std::runtime_error&) {
      throw;  // the server failure reply
    } catch (...) {
      std::abort();
    }
  };
}

struct World {
  testing_support::TempDir dir;
  app::Config config;
  http::RouteTable routes;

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

    config.http.port = 0;
    config.http.public_dir = public_dir.string();
    config.session_key_path = dir.file("sessionKey");
    config.database_path = dir.file("no-such-directory/database");
    config.mail_program = "/bin/false";
    config.clock = [] { return model::make_utc(2015, 8, 9, 10, 11, 12); };
    routes = app::route_table(config);
    for (http::Route& route : routes) route.handler = checked(std::move(route.handler));
  }
};

World& world() {
  static World w;
  return w;
}

void check_headers(const http::Reply& reply) {
  check(reply.status >= 100 && reply.status <= 599);
  for (const auto& [name, value] : reply.headers) {
    check(!name.empty() && name.find_first_of(":\r\n\0 "sv) == std::string::npos);
    check(value.find_first_of("\r\n\0"sv) == std::string::npos);
  }
}

// A file may be served only from inside "public".
void check_file(const http::FileRange& file) {
  if (file.length() == 0) return;
  std::string head(kInside.size(), '\0');
  check(file.read_at(0, head.data(), head.size()) == head.size() && head == kInside);
  std::string part(static_cast<std::size_t>(file.length()), '\0');
  check(file.read_at(file.offset(), part.data(), part.size()) == part.size());
}

// What the server does with one parsed request, up to the reply it would send.
void answer(const bhttp::request<bhttp::string_body>& message) {
  World& w = world();
  http::Headers headers;
  for (const auto& field : message) headers.emplace_back(field.name_string(), field.value());
  const http::Request request(std::string(message.method_string()), std::string(message.target()),
                              std::move(headers));
  const http::Responded responded =
      testing_support::respond_in_process(w.routes, w.config.http, request, message.body());
  check(responded.has_value());  // a body given whole is always read
  check_headers(responded->reply);
  if (responded->file) check_file(*responded->file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const app::Config& config = world().config;
  const http::Settings& settings = config.http;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (int n = 0; n < kMaxRequests && !rest.empty(); ++n) {
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(settings.max_header_bytes));
    parser.body_limit(settings.max_body_bytes);
    parser.eager(true);
    boost::system::error_code ec;
    while (!parser.is_done()) {
      const std::size_t used = parser.put(asio::buffer(rest.data(), rest.size()), ec);
      rest.remove_prefix(used);
      if (ec == bhttp::error::need_more && rest.empty()) parser.put_eof(ec);
      if (ec && ec != bhttp::error::need_more) return 0;  // not valid HTTP: 400, connection closed
      if (used == 0 && !parser.is_done()) return 0;
    }
    const auto& message = parser.get();
    answer(message);
    if (!message.keep_alive()) return 0;
  }
  return 0;
}

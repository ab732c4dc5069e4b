/*
 * Finds the handler that answers a request and runs it. dispatch() cuts the path into segments
 * once and walks the table, where path_matches() compares them with each route whose method fits.
 * At the first match read_params() gathers the form body and query into one list, which later
 * matches reuse. Each matching route gets an Action of its own, and the first handler to answer
 * ends the walk.
 */
#include "app/routes.hpp"

#include <optional>

#include "app/application.hpp"
#include "app/params.hpp"
#include "model/utf8.hpp"

namespace app {

namespace {

// The pieces are views into `text`, whose characters must outlive them. There is always at least
// one piece: "/users/" gives "", "users" and "".
std::vector<std::string_view> split_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t slash = text.find('/');
    pieces.push_back(text.substr(0, slash));
    if (slash == std::string_view::npos) return pieces;
    text.remove_prefix(slash + 1);
  }
}

bool all_empty(const std::vector<std::string_view>& pieces, std::size_t from) {
  for (std::size_t i = from; i < pieces.size(); ++i) {
    if (!pieces[i].empty()) return false;
  }
  return true;
}

// Without a form Content-Type the body is left unread and the list holds the query's pairs alone.
boost::asio::awaitable<ParamList> read_params(const Request& request) {
  std::vector<Field> fields;
  const auto content_type = request.find_header("Content-Type");
  if (const auto kind = content_type ? form_body_kind(*content_type) : std::nullopt) {
    const std::string body = co_await request.read_body();
    fields = parse_form_body(*kind, body);
  }
  co_return ParamList(std::move(fields), request.query());
}

}  // namespace

// No two entries share both method and path, so at most one of them matches a request. The lambdas
// capture nothing, so their coroutines do not depend on the lifetime of a closure object.
std::vector<Route> routes() {
  using A = Action&;
  // Parameters are read into the lambda's own frame, then handed on by reference: no
  // temporary stands in a co_await expression (g++ 12 mishandles those).
  return {
      {"GET", "/", [](A a) -> Awaitable { co_await get_index_action(a); }},
      {"POST", "/signIn", [](A a) -> Awaitable {
         const std::string login = a.param("login");
         co_await sign_in_action(a, login);
       }},
      {"GET", "/validateSignIn", [](A a) -> Awaitable {
         const std::string token = a.param("token");
         co_await validate_sign_in_action(a, token);
       }},
      {"GET", "/userName", [](A a) -> Awaitable { co_await get_user_name(a); }},
      {"GET", "/payments", [](A a) -> Awaitable { co_await get_payments_action(a); }},
      {"POST", "/payment/add", [](A a) -> Awaitable {
         const std::string name = a.param("name");
         const std::int64_t cost = a.param_int("cost");
         co_await create_payment_action(a, name, cost);
       }},
      {"POST", "/signOut", [](A a) -> Awaitable { co_await sign_out_action(a); }},
      {"GET", "/users", [](A a) -> Awaitable { co_await get_users_action(a); }},
      {"POST", "/user/add", [](A a) -> Awaitable {
         const std::string email = a.param("email");
         const std::string name = a.param("name");
         co_await add_user_action(a, email, name);
       }},
      {"POST", "/user/delete", [](A a) -> Awaitable {
         const std::string email = a.param("email");
         co_await delete_user_action(a, email);
       }},
  };
}

std::vector<std::string> decode_path_segments(std::string_view path) {
  std::vector<std::string> segments;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return segments;
  // Splitting comes before decoding, so an encoded slash stays inside its segment: "a%2Fb" gives
  // the single segment "a/b".
  for (std::string_view piece : split_pieces(path)) {
    segments.push_back(model::utf8::sanitize(percent_decode(piece, false)));
  }
  return segments;
}

bool path_matches(const std::vector<std::string>& segments, std::string_view route_path) {
  // Joining the segments and splitting them again makes a decoded slash separate pieces here:
  // "/user%2Fadd" matches "/user/add". No segments at all gives "/", the root route.
  std::string text = "/";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) text += '/';
    text += segments[i];
  }
  const auto request = split_pieces(text);
  const auto route = split_pieces(route_path);
  const std::size_t common = std::min(request.size(), route.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (request[i] != route[i]) return false;
  }
  // Whatever the longer side has left must be empty: "/users/" leaves one "" against "/users" and
  // matches, "/users/x" leaves "x" and does not.
  return all_empty(request, common) && all_empty(route, common);
}

boost::asio::awaitable<Reply> dispatch(const std::vector<Route>& table, const Request& request,
                                       const Config& config) {
  const auto segments = decode_path_segments(request.path());
  std::optional<ParamList> params;
  for (const Route& route : table) {
    if (route.method != request.method || !path_matches(segments, route.path)) continue;
    // Waiting for a match means that a request no route fits never has its body read.
    if (!params) {
      params = co_await read_params(request);
    }
    Action action(request, *params, config);
    const bool answered = co_await action.run(route.handler);
    // The reply is moved out because `action` is destroyed when this iteration ends.
    if (answered) co_return std::move(action.reply());
  }
  co_return unmatched_reply();
}

}  // namespace app

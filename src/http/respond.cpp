/*
 * Answers a parsed request from a static file, else from the routes, else with the unmatched
 * reply. An unreadable body comes back as an error value, while an exception from any of these
 * steps is logged and becomes the 500 reply. The routes tried share one parameter list.
 */
#include "http/respond.hpp"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "http/action.hpp"
#include "http/failure_log.hpp"
#include "http/params.hpp"
#include "http/static_files.hpp"

namespace http {

namespace {

using namespace std::literals;
using boost::asio::awaitable;
using model::Unexpected;

// A header that would break the reply's framing is a failure of the handler that made it.
void check_headers(const Reply& reply) {
  for (const auto& [name, value] : reply.headers) {
    // The sv suffix keeps the NUL and the blank after it in the set; a plain C string would end
    // before them.
    if (name.empty() || name.find_first_of(":\r\n\0 "sv) != std::string::npos ||
        value.find_first_of("\r\n\0"sv) != std::string::npos) {
      throw std::runtime_error("Invalid reply header: " + name);
    }
  }
}

awaitable<model::Expected<ParamList, boost::system::error_code>> read_params(const Request& request,
                                                                             BodyReader& body) {
  std::vector<Field> fields;
  const auto content_type = request.find_header("Content-Type");
  const auto kind = content_type ? form_body_kind(*content_type) : std::nullopt;
  if (kind) {
    BodyText text = co_await body.read();
    if (!text) co_return Unexpected{text.error()};
    fields = parse_form_body(*kind, *text);
  }
  co_return ParamList(std::move(fields), request.query());
}

}  // namespace

// Moves the text out, so it can be had only once; respond() asks no more than once.
awaitable<BodyText> WholeBody::read() { co_return std::move(text_); }

Reply server_failure_reply() {
  return Reply{500, {{"Content-Type", "text/plain; charset=utf-8"}}, "Something went wrong"};
}

awaitable<Responded> respond(const Request& request, BodyReader& body, const RouteTable& routes,
                             const Settings& settings) {
  try {
    std::optional<Response> file =
        serve_static(settings.public_dir, request.path_text(), request.find_header("Range"));
    if (file) co_return std::move(*file);
    std::optional<ParamList> params;
    for (const Route& route : routes) {
      if (!route_matches(route, request)) continue;
      // Built at the first match and kept for later ones: a request that matches no route leaves
      // its body unread, and a handler that declines causes no second read.
      if (!params) {
        auto read = co_await read_params(request, body);
        if (!read) co_return Unexpected{read.error()};
        params = std::move(read).value();
      }
      Action action(request, *params);
      const bool answered = co_await action.run(route.handler);
      if (answered) {
        // Checked inside the try, so that a bad header ends in the 500 reply and is never sent.
        check_headers(action.reply());
        co_return Response{std::move(action.reply())};
      }
    }
    co_return Response{unmatched_reply()};
  } catch (...) {
    log_failure(std::current_exception());
  }
  co_return Response{server_failure_reply(), std::nullopt, true};
}

}  // namespace http

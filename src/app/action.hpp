// The request action: one object per matched request, through which a handler reads the
// request (parameters, headers) and builds its reply (status, headers, body).
//
// An action ends in one of four ways:
//   complete  the handler returns; the reply goes out as built;
//   redirect  redirect(): 302 with "Location", empty body, the headers set so far kept;
//   error     a missing parameter, fail(), or a failure inside an outside step: the 500 error
//             page carrying the error text, the headers set so far kept;
//   decline   an integer parameter that does not parse, or decline(): the next route is tried.
// Redirect, error and decline unwind the handler as exceptions of types that do not derive from
// std::exception, so handler code cannot catch them by accident. Any other exception that
// escapes the handler is a failure outside every outside step: it propagates to the server,
// which answers with its own failure reply.
//
// Nothing here knows HTTP framing; the server adds "Date", "Server" and "Content-Length".
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>  // before Asio (Boost 1.74)
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "app/config.hpp"
#include "app/params.hpp"

namespace app {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A request as the server received it. Header values and the target are raw bytes.
struct Request {
  std::string method;
  std::string target;  // path and query, as sent
  Headers headers;     // in order, names as sent
  // Reads the whole request body (set by the server). May be called at most once.
  std::function<boost::asio::awaitable<std::string>()> read_body;

  std::string_view path() const;   // the target up to the first "?"
  std::string_view query() const;  // after the first "?"; empty when there is none
  // The first header of that name, compared without regard to case; raw bytes.
  std::optional<std::string_view> find_header(std::string_view name) const;
};

// A reply being built, or ready to go out.
struct Reply {
  int status = 200;
  Headers headers;
  std::string body;
};

// The reply to a request that no route answers: 404 "<h1>404: File Not Found!</h1>".
Reply unmatched_reply();

// Endings that unwind a handler (see the top of this file).
struct RedirectEnding {};
struct ErrorEnding {
  std::string text;
};
struct DeclineEnding {};

class Action;
// A route's handler: reads the route's parameters, then does the work, on the action.
using Handler = std::function<boost::asio::awaitable<void>(Action&)>;

class Action {
 public:
  Action(const Request& request, const ParamList& params, const Config& config);
  Action(const Action&) = delete;
  Action& operator=(const Action&) = delete;

  const Config& config() const { return config_; }
  const Request& request() const { return request_; }

  // A text parameter: missing ends the action with "Param: <name> not found!"; a body field
  // that is not valid UTF-8 met by the lookup ends it with the decoding failure's text.
  std::string param(std::string_view name);
  // An integer parameter: missing as for param(); a value that does not parse declines.
  std::int64_t param_int(std::string_view name);
  // The first header of that name (case-insensitive), decoded as strict UTF-8. An invalid value
  // throws Utf8Error, a failure outside every outside step.
  std::optional<std::string> header(std::string_view name) const;

  void set_status(int status) { reply_.status = status; }
  void set_header(std::string name, std::string value);  // replaces every header of that name
  void add_header(std::string name, std::string value);  // keeps the others
  // JSON reply: the body, and "Content-Type: application/json; charset=utf-8" unless present.
  void json(std::string json_text);
  // HTML reply: the body, and "Content-Type: text/html; charset=utf-8" unless present.
  void html(std::string text);

  [[noreturn]] void redirect(std::string target);  // 302, "Location" exactly as given
  [[noreturn]] void fail(std::string text);        // the 500 error page with that text
  [[noreturn]] void decline();                     // the next route is tried

  // Runs an outside step (a database action, the clock, a file, standard output, the mail
  // program): any std::exception it throws ends the action with its what() as error text.
  template <class F>
  auto outside(F&& step) -> decltype(step()) {
    try {
      return std::forward<F>(step)();
    } catch (const std::exception& e) {
      fail(e.what());
    }
  }

  // The same for an asynchronous step: `step()` returns an awaitable.
  template <class F, class R = typename std::invoke_result_t<F&>::value_type>
  boost::asio::awaitable<R> outside_async(F step) {
    try {
      co_return co_await step();
    } catch (const std::exception& e) {
      fail(e.what());
    }
  }

  // Runs `handler` on this action and ends it: true with the reply in reply() when it
  // completed, redirected or failed with an error text; false when it declined.
  boost::asio::awaitable<bool> run(const Handler& handler);
  Reply& reply() { return reply_; }

 private:
  std::string required(std::string_view name);

  const Request& request_;
  const ParamList& params_;
  const Config& config_;
  Reply reply_;
};

}  // namespace app

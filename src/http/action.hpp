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
// std::exception, so handler code cannot catch them by accident.
//
// An outside step is a step that acts outside the process's memory: a database action, a
// reading of the clock, the reading or writing of a file, a line written to standard output,
// the handing of a mail to the mail program. A handler runs each through outside() or
// outside_async(): any std::exception inside it ends the action with the error ending, whose
// text is the exception's what(). Any other exception that escapes the handler is a failure
// outside every outside step: it propagates to respond(), which answers with the server's own
// failure reply.
//
// Nothing here knows HTTP framing; the server adds "Date", "Server" and the framing headers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>  // before Asio (Boost 1.74)

#include <boost/asio/awaitable.hpp>

#include "http/params.hpp"
#include "http/request.hpp"

namespace http {

// The replies the route machinery makes by itself.
Reply unmatched_reply();                                    // 404 "<h1>404: File Not Found!</h1>"
void make_error_page(Reply& reply, std::string_view text);  // 500, headers kept

// Endings that unwind a handler (see the top of this file).
struct RedirectEnding {};
struct ErrorEnding {
  std::string text;
};
struct DeclineEnding {};

// A text parameter as its route read it. A body field's value is decoded as UTF-8 only where
// the handler uses it: text() then ends the action with the 500 error page naming the first
// invalid byte.
class TextParam {
 public:
  TextParam(std::string bytes, bool checked) : bytes_(std::move(bytes)), checked_(checked) {}
  const std::string& text() const;

 private:
  std::string bytes_;
  bool checked_;  // known to be UTF-8
};

class Action;
// A route's handler: reads the route's parameters, then does the work, on the action.
using Handler = std::function<boost::asio::awaitable<void>(Action&)>;

class Action {
 public:
  Action(const Request& request, const ParamList& params);
  Action(const Action&) = delete;
  Action& operator=(const Action&) = delete;

  const Request& request() const { return request_; }

  // A text parameter: missing ends the action with "Param: <name> not found!"; a body field
  // whose name is not valid UTF-8, met by the lookup, ends it with the decoding failure's text.
  TextParam param(std::string_view name);
  // An integer parameter: missing as for param(); a value that is not valid UTF-8 ends the
  // action with the decoding failure's text; one that does not parse declines.
  std::int64_t param_int(std::string_view name);
  // The first header of that name (case-insensitive), decoded as strict UTF-8. An invalid value
  // throws model::utf8::InvalidUtf8, a failure outside every outside step.
  std::optional<std::string> header(std::string_view name) const;

  void set_status(int status) { reply_.status = status; }
  void set_header(std::string name, std::string value);  // replaces every header of that name
  void add_header(std::string name, std::string value);  // keeps the others
  // JSON reply: the body, and "Content-Type: application/json; charset=utf-8" unless present.
  void json(std::string json_text);
  // HTML reply: the body, and "Content-Type: text/html; charset=utf-8" unless present.
  void html(std::string text);

  [[noreturn]] void redirect(std::string target);   // 302, "Location" exactly as given
  [[noreturn]] static void fail(std::string text);  // the 500 error page with that text
  [[noreturn]] static void decline();               // the next route is tried

  // Runs an outside step (see the top of this file).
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
  ParamList::Value required(std::string_view name);

  const Request& request_;
  const ParamList& params_;
  Reply reply_;
};

}  // namespace http

/*
 * Turns a handler's calls into one reply and its exceptions into an outcome. run() awaits the
 * handler, whose calls read the request and parameters and change the shared reply_. An ending is
 * a thrown object that unwinds the handler back to run(), which finishes the reply or reports that
 * the route declined. Header names are matched without regard to case throughout, for requests and
 * replies alike.
 */
#include "app/action.hpp"

#include <algorithm>

#include "app/utf8.hpp"

namespace app {

namespace {

bool has_header(const Reply& reply, std::string_view name) {
  return std::any_of(reply.headers.begin(), reply.headers.end(),
                     [&](const auto& h) { return equals_ignoring_case(h.first, name); });
}

// The old entries must go before the move, since the predicate still reads name. Setting
// "Location" thus drops an earlier "location" and appends the new one last.
void set_header_in(Reply& reply, std::string name, std::string value) {
  std::erase_if(reply.headers, [&](const auto& h) { return equals_ignoring_case(h.first, name); });
  reply.headers.emplace_back(std::move(name), std::move(value));
}

void add_content_type(Reply& reply, std::string_view type) {
  if (!has_header(reply, "Content-Type")) reply.headers.emplace_back("Content-Type", type);
}

// The 500 error page: status and body replaced, the headers set so far kept.
void make_error_page(Reply& reply, std::string_view text) {
  reply.status = 500;
  add_content_type(reply, "text/html; charset=utf-8");
  reply.body = "<h1>500 Internal Server Error</h1>";
  reply.body += text;
}

}  // namespace

std::string_view Request::path() const {
  // Without a "?" find() gives npos, which substr() takes as the whole target.
  return std::string_view(target).substr(0, target.find('?'));
}

std::string_view Request::query() const {
  const std::size_t mark = target.find('?');
  // The npos test is needed because npos + 1 wraps to 0 and would return the whole target. Only
  // the first "?" splits: "/a?b=1?c" gives "b=1?c".
  return mark == std::string::npos ? std::string_view() : std::string_view(target).substr(mark + 1);
}

std::optional<std::string_view> Request::find_header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (equals_ignoring_case(n, name)) return v;
  }
  return std::nullopt;
}

Reply unmatched_reply() {
  return Reply{404, {{"Content-Type", "text/html"}}, "<h1>404: File Not Found!</h1>"};
}

// Only references are kept, so all three arguments must outlive the action, including while its
// handler is suspended.
Action::Action(const Request& request, const ParamList& params, const Config& config)
    : request_(request), params_(params), config_(config) {}

std::string Action::required(std::string_view name) {
  std::optional<std::string> value;
  try {
    value = params_.find(name);
  } catch (const Utf8Error& e) {
    fail(e.what());
  }
  if (!value) fail("Param: " + std::string(name) + " not found!");
  return std::move(*value);
}

std::string Action::param(std::string_view name) { return required(name); }

std::int64_t Action::param_int(std::string_view name) {
  const auto value = parse_integer(required(name));
  // decline() throws, so the dereference below is reached only with a parsed value.
  if (!value) decline();
  return *value;
}

std::optional<std::string> Action::header(std::string_view name) const {
  const auto value = request_.find_header(name);
  if (!value) return std::nullopt;
  require_utf8(*value);
  return std::string(*value);
}

void Action::set_header(std::string name, std::string value) {
  set_header_in(reply_, std::move(name), std::move(value));
}

void Action::add_header(std::string name, std::string value) {
  reply_.headers.emplace_back(std::move(name), std::move(value));
}

void Action::json(std::string json_text) {
  add_content_type(reply_, "application/json; charset=utf-8");
  reply_.body = std::move(json_text);
}

void Action::html(std::string text) {
  add_content_type(reply_, "text/html; charset=utf-8");
  reply_.body = std::move(text);
}

void Action::redirect(std::string target) {
  // The reply must be complete before the throw, because run() adds nothing to it for a redirect.
  reply_.status = 302;
  set_header_in(reply_, "Location", std::move(target));
  reply_.body.clear();
  throw RedirectEnding{};
}

void Action::fail(std::string text) { throw ErrorEnding{std::move(text)}; }

void Action::decline() { throw DeclineEnding{}; }

boost::asio::awaitable<bool> Action::run(const Handler& handler) {
  try {
    co_await handler(*this);
  } catch (const RedirectEnding&) {
  } catch (const ErrorEnding& e) {
    make_error_page(reply_, e.text);
  } catch (const DeclineEnding&) {
    // reply_ is not reset here, so it may still hold headers or a status set before the handler
    // declined.
    co_return false;
  }
  co_return true;
}

}  // namespace app

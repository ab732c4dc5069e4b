/*
 * Gives a handler its parameters and headers, collects its reply, and turns each early ending into
 * an exception. All of them meet in run(): a redirect has already prepared the reply, an error is
 * made into the error page there, and a decline becomes the result false. The setters change one
 * reply in place, which is why headers set before a redirect or an error remain.
 */
#include "http/action.hpp"

#include <algorithm>

#include "http/text.hpp"
#include "model/utf8.hpp"

namespace http {

namespace {

bool has_header(const Reply& reply, std::string_view name) {
  return std::any_of(reply.headers.begin(), reply.headers.end(),
                     [&](const auto& h) { return equals_ignoring_case(h.first, name); });
}

void set_header_in(Reply& reply, std::string name, std::string value) {
  // The erase reads the name, so it must come before the move below. The replaced header ends up
  // last in the list.
  std::erase_if(reply.headers, [&](const auto& h) { return equals_ignoring_case(h.first, name); });
  reply.headers.emplace_back(std::move(name), std::move(value));
}

void add_content_type(Reply& reply, std::string_view type) {
  if (!has_header(reply, "Content-Type")) reply.headers.emplace_back("Content-Type", type);
}

// Ends the action with the decoding failure's text when `text` is not UTF-8.
void require_utf8_or_fail(std::string_view text) {
  // Uncaught, the exception would leave run() as a failure outside every outside step; converted
  // here, it gives the error page.
  try {
    model::utf8::require_valid(text);
  } catch (const model::utf8::InvalidUtf8& e) {
    Action::fail(e.what());
  }
}

}  // namespace

Reply unmatched_reply() {
  return Reply{404, {{"Content-Type", "text/html"}}, "<h1>404: File Not Found!</h1>"};
}

void make_error_page(Reply& reply, std::string_view text) {
  reply.status = 500;
  add_content_type(reply, "text/html; charset=utf-8");
  reply.body = "<h1>500 Internal Server Error</h1>";
  reply.body += text;
}

const std::string& TextParam::text() const {
  if (!checked_) require_utf8_or_fail(bytes_);
  return bytes_;
}

Action::Action(const Request& request, const ParamList& params)
    : request_(request), params_(params) {}

ParamList::Value Action::required(std::string_view name) {
  std::optional<ParamList::Value> value;
  try {
    value = params_.find(name);
  } catch (const model::utf8::InvalidUtf8& e) {
    fail(e.what());
  }
  // fail() does not return, so the value is present below.
  if (!value) fail("Param: " + std::string(name) + " not found!");
  return std::move(*value);
}

TextParam Action::param(std::string_view name) {
  ParamList::Value value = required(name);
  // Query values were sanitized when the list was built and count as checked; body values are
  // still raw bytes.
  return TextParam(std::move(value.bytes), !value.from_body);
}

std::int64_t Action::param_int(std::string_view name) {
  const TextParam value = param(name);
  // text() checks the encoding first, so invalid UTF-8 ends in the error page and does not
  // decline.
  const auto number = parse_integer(value.text());
  if (!number) decline();
  return *number;
}

std::optional<std::string> Action::header(std::string_view name) const {
  const auto value = request_.find_header(name);
  if (!value) return std::nullopt;
  model::utf8::require_valid(*value);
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
  // The reply must be finished before the throw, since run() adds nothing to it for a redirect.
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
    // The reply may already hold parts set by the handler; false tells the caller that they do not
    // count.
    co_return false;
  }
  co_return true;
}

}  // namespace http

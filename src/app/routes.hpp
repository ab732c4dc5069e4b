// The route table and its machinery: matching a request's method and path against fixed
// routes, building the parameter list once for a matched request, and running the handlers.
//
// Paths are compared on the request's percent-decoded segments, piece by piece; trailing "/"s
// on either side still match, an empty piece elsewhere does not. Methods compare exactly
// (HEAD does not match a GET route). Routes are tried in table order; a handler that declines
// passes the request to the following routes; when none answers, the unmatched reply goes out.
#pragma once

#include <string>
#include <string_view>
#include <utility>  // before Asio (Boost 1.74)
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "app/action.hpp"
#include "app/config.hpp"

namespace app {

struct Route {
  std::string method;
  std::string path;
  Handler handler;
};

// The application's routes, in the order they are tried.
std::vector<Route> routes();

// The segments of a request path (no query string): split at every "/" after the first
// character, each percent-decoded ("+" stays) and decoded as UTF-8 with U+FFFD for invalid
// sequences. "/" and "" have no segments.
std::vector<std::string> decode_path_segments(std::string_view path);

// Whether a request with these path segments matches the fixed route path.
bool path_matches(const std::vector<std::string>& segments, std::string_view route_path);

// Runs the request through `table`. Failures outside every outside step, and failures of
// reading the body, propagate.
boost::asio::awaitable<Reply> dispatch(const std::vector<Route>& table, const Request& request,
                                       const Config& config);

}  // namespace app

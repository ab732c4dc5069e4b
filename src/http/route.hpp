// Routes and the route matcher.
//
// A route is a method, a fixed path and a handler; a route table is tried in order. Methods
// compare exactly (HEAD does not match a GET route). Paths compare piece by piece against the
// request's path pieces (see Request): equal pieces continue, the first unequal pair is no
// match, and when either side runs out the rest of the other must be empty pieces, so trailing
// "/"s on either side still match while an empty piece elsewhere does not.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/action.hpp"
#include "http/request.hpp"

namespace http {

struct Route {
  std::string method;
  std::string path;
  Handler handler;
};
using RouteTable = std::vector<Route>;

// Whether a request with these path pieces matches the fixed route path.
bool path_matches(const std::vector<std::string>& request_pieces, std::string_view route_path);

// Whether the route is taken for the request: its method and path both match.
bool route_matches(const Route& route, const Request& request);

}  // namespace http

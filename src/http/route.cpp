#include "http/route.hpp"

namespace http {

bool path_matches(const std::vector<std::string>& request, std::string_view route_path) {
  std::size_t i = 0;
  for (;; ++i) {
    const std::size_t slash = route_path.find('/');
    const std::string_view piece = route_path.substr(0, slash);
    if (i >= request.size()) {
      // The request ran out: the route's remaining pieces must all be empty.
      if (!piece.empty()) return false;
    } else if (request[i] != piece) {
      return false;
    }
    if (slash == std::string_view::npos) break;
    route_path.remove_prefix(slash + 1);
  }
  // The route ran out: the request's remaining pieces must all be empty.
  for (++i; i < request.size(); ++i) {
    if (!request[i].empty()) return false;
  }
  return true;
}

bool route_matches(const Route& route, const Request& request) {
  return route.method == request.method() && path_matches(request.path_pieces(), route.path);
}

}  // namespace http

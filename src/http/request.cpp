/*
 * Breaks a raw request target into query, path text and path pieces, all in the constructor; no
 * method changes them later, so the views handed out stay good while the Request lives. The path
 * is cut before it is decoded, and the joined text is cut once more afterwards.
 */
#include "http/request.hpp"

#include "http/text.hpp"
#include "model/utf8.hpp"

namespace http {

namespace {

// The path of a request target: an origin-form target up to its "?"; an absolute-form one
// ("scheme://authority/path?query") without scheme and authority.
std::string_view target_path(std::string_view target) {
  std::string_view path = target.substr(0, target.find('?'));
  const std::size_t scheme_end = path.find("://");
  if (scheme_end != std::string_view::npos && scheme_end > 0 && path.find('/') > scheme_end) {
    path.remove_prefix(scheme_end + 3);
    const std::size_t slash = path.find('/');
    path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
  }
  return path;
}

std::vector<std::string> split_at_slashes(std::string_view text) {
  std::vector<std::string> pieces;
  for (;;) {
    const std::size_t slash = text.find('/');
    pieces.emplace_back(text.substr(0, slash));
    if (slash == std::string_view::npos) return pieces;
    text.remove_prefix(slash + 1);
  }
}

// The decoded segments of a request path (no query string): "/" and "" have none.
std::vector<std::string> decode_path_segments(std::string_view path) {
  std::vector<std::string> segments;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return segments;
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    // At the last segment slash is npos, and substr cuts the huge count down to the end of the
    // path.
    segments.push_back(
        model::utf8::sanitize(percent_decode(path.substr(start, slash - start), false)));
    if (slash == std::string_view::npos) return segments;
    start = slash + 1;
  }
}

}  // namespace

Request::Request(std::string method, std::string target, Headers headers)
    : method_(std::move(method)), target_(std::move(target)), headers_(std::move(headers)) {
  const std::size_t mark = target_.find('?');
  if (mark != std::string::npos) query_ = target_.substr(mark);
  const auto segments = decode_path_segments(target_path(target_));
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) path_text_ += '/';
    path_text_ += segments[i];
  }
  // "/a%2Fb/" has the segments "a/b" and "", so its pieces are "", "a", "b" and "".
  path_pieces_ = split_at_slashes("/" + path_text_);
}

std::optional<std::string_view> Request::find_header(std::string_view name) const {
  for (const auto& [n, v] : headers_) {
    if (equals_ignoring_case(n, name)) return v;
  }
  return std::nullopt;
}

}  // namespace http

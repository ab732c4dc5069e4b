// A request as the server received it, and a reply as a handler builds it.
//
// The request target is taken apart once, when the Request is made: the path (without the
// query; an absolute-form target "http://host/a?b" also loses its scheme and authority) is
// split at every "/" after its first character, and each segment is percent-decoded ("+"
// stays) and decoded as UTF-8 with U+FFFD for invalid sequences. path_text() is those segments
// joined with "/" (the static-file layer looks the file up by it); path_pieces() is "/" +
// path_text() split at every "/" (the route matcher compares them), so an encoded "/" inside
// a segment separates pieces there. Header values and the query are raw bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

using Headers = std::vector<std::pair<std::string, std::string>>;

class Request {
 public:
  Request(std::string method, std::string target, Headers headers);

  const std::string& method() const { return method_; }
  const std::string& target() const { return target_; }  // as sent
  // The query string: from the first "?" on, that "?" included; empty when there is none.
  std::string_view query() const { return query_; }
  const std::string& path_text() const { return path_text_; }
  const std::vector<std::string>& path_pieces() const { return path_pieces_; }

  // The first header of that name, compared without regard to case; raw bytes.
  std::optional<std::string_view> find_header(std::string_view name) const;

 private:
  std::string method_;
  std::string target_;
  Headers headers_;  // in order, names as sent
  std::string query_;
  std::string path_text_;
  std::vector<std::string> path_pieces_;
};

// A reply being built, or ready to go out.
struct Reply {
  int status = 200;
  Headers headers;
  std::string body;
};

}  // namespace http

// respond(): everything between "the request's header is parsed" and "the reply is ready",
// without a socket, so that the server, the tests and the fuzz targets take one road:
//
//   1. the static-file layer: a file under the public directory answers the request;
//   2. the route table, in order: for the first route whose method and path match, the
//      parameter list is built (the form body read through `body`, then the query), and the
//      handler runs; a handler that declines passes the request to the following routes;
//   3. the unmatched reply (404) for whatever is left.
//
// A reply header that would break the framing (a name or value holding CR, LF or NUL, a name
// with ":" or a blank) is a failure of the handler. A failure that escapes the handler outside
// every outside step is logged as the failure log says and answered with the server failure
// reply (500 "Something went wrong"), after which the connection is to be closed. When the body
// cannot be read (too long, malformed, the connection broke), respond() returns the reason
// instead of a response: the connection then refuses the request or simply ends.
#pragma once

#include <utility>  // before Asio (Boost 1.74)

#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "http/request.hpp"
#include "http/response.hpp"
#include "http/route.hpp"
#include "http/settings.hpp"
#include "model/expected.hpp"

namespace http {

using BodyText = model::Expected<std::string, boost::system::error_code>;

// Reads a request's body for its parameter list, at most once per request.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // The whole body, or the reason it could not be read.
  virtual boost::asio::awaitable<BodyText> read() = 0;
};

// A body that is there already, whole (tests and fuzz targets).
class WholeBody : public BodyReader {
 public:
  explicit WholeBody(std::string text) : text_(std::move(text)) {}
  boost::asio::awaitable<BodyText> read() override;

 private:
  std::string text_;
};

// The server failure reply: 500, "text/plain; charset=utf-8", "Something went wrong".
Reply server_failure_reply();

using Responded = model::Expected<Response, boost::system::error_code>;

boost::asio::awaitable<Responded> respond(const Request& request, BodyReader& body,
                                          const RouteTable& routes, const Settings& settings);

}  // namespace http

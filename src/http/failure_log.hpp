// The server's log of failures: one line on standard error with a failure's text ("unknown
// failure" for an exception that is no std::exception), except for the quiet kinds:
//   - a cancelled (killed) task: Asio's operation_aborted, ECANCELED;
//   - an invalid HTTP request: any error of Beast's HTTP parser;
//   - a connection that timed out: Beast's timeout, ETIMEDOUT;
//   - the end of the stream (the peer closed it): Asio's eof;
//   - "resource vanished" (the peer went away): EPIPE, ECONNRESET, ECONNABORTED, ENETRESET,
//     ENOTCONN, ESHUTDOWN;
//   - "invalid argument": EINVAL.
// The errno values are quiet as Boost and as std error codes alike, the Asio and Beast codes
// as Boost error codes.
#pragma once

#include <utility>  // before Asio (Boost 1.74)

#include <exception>

#include <boost/system/error_code.hpp>

namespace http {

// Logs a failure unless it is of a quiet kind.
void log_failure(const boost::system::error_code& ec);
void log_failure(const std::exception_ptr& failure);

}  // namespace http

// The server's log of failures: one line on standard error with a failure's text, except for
// the kinds that are not logged: a cancelled (killed) task, an invalid HTTP request, a
// connection that timed out, and input/output failures of the kinds "resource vanished" (the
// peer went away: EPIPE, ECONNRESET, ECONNABORTED, ENETRESET, ENOTCONN, ESHUTDOWN, ETIMEDOUT)
// and "invalid argument" (EINVAL).
#pragma once

#include <utility>  // before Asio (Boost 1.74)

#include <exception>

#include <boost/system/error_code.hpp>

namespace http {

// Logs a failure unless it is of a quiet kind.
void log_failure(const boost::system::error_code& ec);
void log_failure(const std::exception_ptr& failure);

}  // namespace http

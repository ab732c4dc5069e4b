/*
 * Filters failures by error code and writes the remaining ones to standard error. A bare Boost
 * code is tested directly, while a stored exception is rethrown first so that its type shows which
 * code, if any, it carries.
 */
#include "http/failure_log.hpp"

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/system/system_error.hpp>

namespace http {

namespace {

bool is_quiet_errno(int e) {
  switch (e) {
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED:
    case ENETRESET:
    case ENOTCONN:
    case ESHUTDOWN:
    case ETIMEDOUT:
    case ECANCELED:
    case EINVAL:
      return true;
    default:
      return false;
  }
}

void log_line(std::string_view text) {
  // Text and newline go out in one fwrite, which keeps them together when several threads log.
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Whether a failure of this kind goes unlogged.
bool is_quiet(const boost::system::error_code& ec) {
  namespace asio = boost::asio;
  // bad_target is just a sample: comparing its category covers every error of the HTTP parser.
  if (ec == asio::error::operation_aborted || ec == boost::beast::error::timeout ||
      ec == asio::error::eof ||
      &ec.category() ==
          &boost::beast::http::make_error_code(boost::beast::http::error::bad_target).category()) {
    return true;
  }
  // A number means an errno only in these two categories; elsewhere the same value may stand for
  // something else.
  return (ec.category() == boost::system::system_category() ||
          ec.category() == boost::system::generic_category()) &&
         is_quiet_errno(ec.value());
}

}  // namespace

void log_failure(const boost::system::error_code& ec) {
  if (!is_quiet(ec)) log_line(ec.message());
}

void log_failure(const std::exception_ptr& failure) {
  // The pointer must not be null. Both system_error types derive from std::exception, so their
  // handlers have to come before the general one.
  try {
    std::rethrow_exception(failure);
  } catch (const boost::system::system_error& e) {
    if (!is_quiet(e.code())) log_line(e.what());
  } catch (const std::system_error& e) {
    const auto& category = e.code().category();
    const bool errno_kind =
        category == std::system_category() || category == std::generic_category();
    if (!(errno_kind && is_quiet_errno(e.code().value()))) log_line(e.what());
  } catch (const std::exception& e) {
    log_line(e.what());
  } catch (...) {
    log_line("unknown failure");
  }
}

}  // namespace http

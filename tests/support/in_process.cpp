/*
 * Runs the http::respond() coroutine to its end on a private io_context, so that a plain
 * synchronous caller gets its result or its exception. The overload taking the parts of a request
 * builds one and passes it on.
 */
#include "support/in_process.hpp"

#include <utility>  // before Asio (Boost 1.74)

#include <exception>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

namespace testing_support {

http::Responded respond_in_process(const http::RouteTable& routes, const http::Settings& settings,
                                   const http::Request& request, std::string body) {
  boost::asio::io_context io;
  http::WholeBody reader(std::move(body));
  std::optional<http::Responded> result;
  std::exception_ptr failure;
  const auto answer = [&]() -> boost::asio::awaitable<void> {
    http::Responded responded = co_await http::respond(request, reader, routes, settings);
    result.emplace(std::move(responded));
  };
  // An exception leaving the coroutine arrives here as e; it is stored and rethrown to the caller
  // once run() is done.
  boost::asio::co_spawn(io, answer, [&](std::exception_ptr e) { failure = e; });
  // Returns when no work is left, so the locals that the coroutine uses by reference outlive it,
  // and without a failure result is set.
  io.run();
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

http::Responded respond_in_process(const http::RouteTable& routes, const http::Settings& settings,
                                   std::string method, std::string target, http::Headers headers,
                                   std::string body) {
  const http::Request request(std::move(method), std::move(target), std::move(headers));
  return respond_in_process(routes, settings, request, std::move(body));
}

}  // namespace testing_support

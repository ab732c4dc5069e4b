// Answers requests in process, through http::respond(), as the server does before it sends a
// reply: no socket, the body given whole. For tests and fuzz targets of the request handling.
#pragma once

#include <string>

#include "http/request.hpp"
#include "http/respond.hpp"
#include "http/route.hpp"
#include "http/settings.hpp"

namespace testing_support {

// The response to one request, or the reason its body could not be read.
http::Responded respond_in_process(const http::RouteTable& routes, const http::Settings& settings,
                                   const http::Request& request, std::string body = {});

// The same, with the request given by its parts.
http::Responded respond_in_process(const http::RouteTable& routes, const http::Settings& settings,
                                   std::string method, std::string target,
                                   http::Headers headers = {}, std::string body = {});

}  // namespace testing_support

// The application's route table: the ten routes in the order they are tried, each reading
// its parameters (in order, before the handler runs) and handing them to its handler with the
// settings. The handlers keep a reference to `config`, which must outlive the table.
#pragma once

#include "app/config.hpp"
#include "http/route.hpp"

namespace app {

http::RouteTable route_table(const Config& config);

}  // namespace app

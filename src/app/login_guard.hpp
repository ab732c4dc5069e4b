// The login guard: runs a handler only for a signed-in, registered user.
//
// logged_action() reads the session cookie and looks up the user whose address equals the
// login in it, exactly (one database action). With no valid session it replies 403 "You need
// to be logged in to perform this action"; with no such user it replies 403 "Could not find a
// user from your login" and writes "Could not find the user which login is <login>" to standard
// output. Both refusals are HTML replies. Otherwise the handler runs with the user's entity and
// sets the whole reply. Failures of the lookup or of the line are outside steps and end the
// request with the 500 error page; the guard catches nothing of the handler's.
#pragma once

#include <utility>  // before Asio (Boost 1.74)

#include <functional>

#include <boost/asio/awaitable.hpp>

#include "app/config.hpp"
#include "http/action.hpp"
#include "model/entities.hpp"

namespace app {

using UserHandler =
    std::function<boost::asio::awaitable<void>(http::Action&, const model::Entity<model::User>&)>;

boost::asio::awaitable<void> logged_action(http::Action& action, const Config& config,
                                           const UserHandler& handler);

}  // namespace app

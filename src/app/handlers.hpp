// The route handlers: the page, sign-in and sign-out, the signed-in user's name, payments and
// users. Each is a request action taking the settings and the parameters its route has
// already read; the route keeps them alive until the action has ended.
//
// Every storage operation runs as its own database action inside an outside step, so a storage
// failure ends the request with the 500 error page carrying its text. Refusals a handler
// foresees are replies: 400 JSON messages for a rejected sign-in request, redirects with
// "signInError" for a rejected sign-in link, the login guard's 403 replies. A text parameter
// is decoded where the handler first uses it (see TextParam).
//
// The user routes run behind the login guard, except that POST "/user/add" without a session
// adds the first user while no user is stored (checked and inserted in one database action):
// without that the closed group could never get its first member, and with it nobody outside
// the group can add, list or delete members.
#pragma once

#include <utility>  // before Asio (Boost 1.74)

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "app/config.hpp"
#include "http/action.hpp"

namespace app {

using Awaitable = boost::asio::awaitable<void>;
using http::Action;
using http::TextParam;

// GET "/": the page.
Awaitable get_index_action(Action& action);
// POST "/signIn": mails a sign-in link to a registered address.
Awaitable sign_in_action(Action& action, const Config& config, const TextParam& login);
// GET "/validateSignIn": opens the session for a known, unused, fresh token.
Awaitable validate_sign_in_action(Action& action, const Config& config, const TextParam& token);
// GET "/userName": the signed-in user's name as a Message.
Awaitable get_user_name_action(Action& action, const Config& config);
// GET "/payments": every payment whose payer exists, as a JSON array.
Awaitable get_payments_action(Action& action, const Config& config);
// POST "/payment/add": stores a payment of the signed-in user.
Awaitable create_payment_action(Action& action, const Config& config, const TextParam& name,
                                std::int64_t cost);
// POST "/signOut": clears the session cookie.
Awaitable sign_out_action(Action& action);
// GET "/users": the textual form of the user list, newest first, as plain text.
Awaitable get_users_action(Action& action, const Config& config);
// POST "/user/add": stores a user.
Awaitable add_user_action(Action& action, const Config& config, const TextParam& email,
                          const TextParam& name);
// POST "/user/delete": deletes the user with that address, if any.
Awaitable delete_user_action(Action& action, const Config& config, const TextParam& email);

}  // namespace app

/*
 * Turns the session cookie into a stored user in two steps, cookie to login and login to entity,
 * and awaits the handler only when both succeed; each refusal sets a whole 403 reply and returns.
 */
#include "app/login_guard.hpp"

#include <optional>
#include <string>

#include "app/login_session.hpp"
#include "app/stdout_line.hpp"
#include "model/database.hpp"
#include "model/user.hpp"
#include "model/utf8.hpp"

namespace app {

boost::asio::awaitable<void> logged_action(http::Action& action, const Config& config,
                                           const UserHandler& handler) {
  const std::optional<std::string> login = login_session::get(action, config);
  if (!login) {
    action.set_status(403);
    action.html("You need to be logged in to perform this action");
    co_return;
  }
  const auto user = action.outside([&] {
    // The login passed the MAC check, so only this server made it; it is used as text here.
    model::utf8::require_valid(*login);
    return model::run_db(config.database_path,
                         [&](model::Connection& c) { return model::get_user(c, *login); });
  });
  if (!user) {
    action.set_status(403);
    action.outside([&] { write_stdout_line("Could not find the user which login is " + *login); });
    action.html("Could not find a user from your login");
    co_return;
  }
  // The user lives in this coroutine's frame, so the handler may hold the reference across its own
  // suspensions until it ends.
  co_await handler(action, *user);
}

}  // namespace app

#include "app/secure.hpp"

#include <optional>
#include <string>

#include "app/login_session.hpp"
#include "app/stdout_line.hpp"
#include "app/utf8.hpp"
#include "model/database.hpp"
#include "model/user.hpp"

namespace app {

boost::asio::awaitable<void> logged_action(Action& action, const UserHandler& handler) {
  const std::optional<std::string> login = login_session::get(action);
  if (!login) {
    action.set_status(403);
    action.html(kNotLoggedIn);
    co_return;
  }
  const auto user = action.outside([&] {
    // The login passed the MAC check, so only this server made it; it is used as text here.
    require_utf8(*login);
    return model::run_db(action.config().database_path,
                         [&](model::Connection& c) { return model::get_user(c, *login); });
  });
  if (!user) {
    action.set_status(403);
    action.outside([&] { write_stdout_line("Could not find the user which login is " + *login); });
    action.html("Could not find a user from your login");
    co_return;
  }
  co_await handler(action, *user);
}

}  // namespace app

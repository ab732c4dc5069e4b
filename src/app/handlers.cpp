/*
 * Answers the program's routes as coroutines that set the reply on the Action. Storage goes
 * through database(), which makes one database action of each operation, and routes for signed-in
 * users hand an inner handler to logged_action(), which runs it only once the user is found.
 * Signing in spans two requests: sign_in_action() stores a token and mails a link holding it, then
 * validate_sign_in_action() checks that token and puts the session cookie that the guard reads on
 * later requests.
 */
#include "app/handlers.hpp"

#include "app/email_address.hpp"
#include "app/login_guard.hpp"
#include "app/login_session.hpp"
#include "app/mail.hpp"
#include "model/database.hpp"
#include "model/json_payment.hpp"
#include "model/message.hpp"
#include "model/payment.hpp"
#include "model/show.hpp"
#include "model/sign_in.hpp"
#include "model/user.hpp"
#include "view/page.hpp"

namespace app {

namespace {

using model::Connection;
using model::Entity;
using model::User;

// Picoseconds, to match model::picos_between(). The age test is a strict greater-than, so a token
// aged exactly 120 seconds still passes and one picosecond more expires it.
constexpr std::int64_t kTokenLifetimePicos = 120 * model::kPicosPerSecond;
constexpr const char* kSignInError = "/?signInError=";

// Runs one storage operation as its own database action, as an outside step.
template <class F>
auto database(Action& action, const Config& config, F operation) {
  return action.outside([&] { return model::run_db(config.database_path, operation); });
}

// Sets status and body only; it does not end the handler, so a caller refusing a request must
// co_return itself.
void json_message(Action& action, int status, std::string text) {
  action.set_status(status);
  action.json(model::to_json(model::Message{std::move(text)}));
}

}  // namespace

Awaitable get_index_action(Action& action) {
  action.html(view::page());
  co_return;
}

Awaitable sign_in_action(Action& action, const Config& config, const TextParam& login_param) {
  const std::string& login = login_param.text();
  if (!is_valid_email(login)) {
    json_message(action, 400, "Please enter a valid email address.");
    co_return;
  }
  const auto user =
      database(action, config, [&](Connection& c) { return model::get_user(c, login); });
  if (!user) {
    json_message(action, 400, "You are not authorized to sign in.");
    co_return;
  }
  const std::string token = database(
      action, config, [&](Connection& c) { return model::create_sign_in_token(c, login); });
  const std::string link = config.public_base + "/validateSignIn?token=" + token;
  const Mail mail{{login}, "Sign in", link, link};
  // The lambda refers to config and mail, and mail stays alive in this coroutine's frame while the
  // send is awaited.
  const auto send = [&] { return send_mail(config, mail); };
  const MailSent sent = co_await action.outside_async(send);
  if (!sent) json_message(action, 400, "Sorry, we failed to send you the sign up email.");
}

Awaitable validate_sign_in_action(Action& action, const Config& config,
                                  const TextParam& token_param) {
  const std::string& token = token_param.text();
  const auto sign_in =
      database(action, config, [&](Connection& c) { return model::get_sign_in_token(c, token); });
  const model::UtcTime now = action.outside([&] { return config.clock(); });
  // These checks count on redirect() leaving the handler: the next line reads sign_in without
  // testing it again, and every refusal must come before the session is put.
  if (!sign_in) action.redirect(std::string(kSignInError) + "The token is invalid.");
  if (sign_in->record.sign_in_is_used) {
    action.redirect(std::string(kSignInError) + "The token has already been used.");
  }
  if (model::picos_between(now, sign_in->record.sign_in_creation) > kTokenLifetimePicos) {
    action.redirect(std::string(kSignInError) + "The token has expired.");
  }
  // The cookie comes before the token is marked used: if the key file cannot be read, the request
  // ends here and the link still works until it expires.
  login_session::put(action, config, sign_in->record.sign_in_email);
  database(action, config, [&](Connection& c) { model::sign_in_token_to_used(c, sign_in->key); });
  action.redirect("/");
}

Awaitable get_user_name_action(Action& action, const Config& config) {
  const UserHandler inner = [](Action& a, const Entity<User>& user) -> Awaitable {
    a.json(model::to_json(model::Message{user.record.user_name}));
    co_return;
  };
  co_await logged_action(action, config, inner);
}

Awaitable get_payments_action(Action& action, const Config& config) {
  const UserHandler inner = [&config](Action& a, const Entity<User>&) -> Awaitable {
    a.json(model::json::to_json(
        database(a, config, [](Connection& c) { return model::get_payments(c); })));
    co_return;
  };
  co_await logged_action(action, config, inner);
}

Awaitable create_payment_action(Action& action, const Config& config, const TextParam& name,
                                std::int64_t cost) {
  // The payer is the key of the user the guard found, not anything sent in the request. The name
  // is decoded inside the database action, hence only after the guard has let the request through.
  const UserHandler inner = [&](Action& a, const Entity<User>& user) -> Awaitable {
    database(a, config,
             [&](Connection& c) { model::create_payment(c, user.key, name.text(), cost); });
    co_return;
  };
  co_await logged_action(action, config, inner);
}

Awaitable sign_out_action(Action& action) {
  // Runs without the guard, so a cookie that no longer verifies can be cleared too.
  login_session::clear(action);
  co_return;
}

Awaitable get_users_action(Action& action, const Config& config) {
  const UserHandler inner = [&config](Action& a, const Entity<User>&) -> Awaitable {
    const auto users = database(a, config, [](Connection& c) { return model::get_users(c); });
    // Plain text: the list holds names and addresses as typed, which must never run as markup.
    // Set only once the list is read, so that a failure gets the error page's own type.
    a.set_header("Content-Type", "text/plain; charset=utf-8");
    a.html(model::show(users));
    co_return;
  };
  co_await logged_action(action, config, inner);
}

Awaitable add_user_action(Action& action, const Config& config, const TextParam& email,
                          const TextParam& name) {
  const bool added_first = database(action, config, [&](Connection& c) {
    if (model::has_users(c)) return false;
    model::create_user(c, email.text(), name.text());
    return true;
  });
  // False means that users exist and nothing was stored, so the insert is left to the guarded
  // handler below.
  if (added_first) co_return;
  const UserHandler inner = [&](Action& a, const Entity<User>&) -> Awaitable {
    database(a, config, [&](Connection& c) { model::create_user(c, email.text(), name.text()); });
    co_return;
  };
  co_await logged_action(action, config, inner);
}

Awaitable delete_user_action(Action& action, const Config& config, const TextParam& email) {
  // Users may delete themselves: their cookie still verifies afterwards, but the guard no longer
  // finds them and replies 403.
  const UserHandler inner = [&](Action& a, const Entity<User>&) -> Awaitable {
    database(a, config, [&](Connection& c) { model::delete_user(c, email.text()); });
    co_return;
  };
  co_await logged_action(action, config, inner);
}

}  // namespace app

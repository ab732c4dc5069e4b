/*
 * Binds method and path pairs to small coroutine lambdas that adapt a request to a handler's
 * signature: each takes the action, reads what parameters its handler needs, then awaits it.
 */
#include "app/route_table.hpp"

#include <cstdint>

#include "app/handlers.hpp"

namespace app {

http::RouteTable route_table(const Config& config) {
  using A = Action&;
  // Capturing this reference by reference binds the lambdas to the caller's Config itself, so they
  // stay valid after this function returns.
  const Config& c = config;
  // Parameters are read into the route's own coroutine frame, which outlives the handler that
  // they are handed to by reference.
  return {
      {"GET", "/", [](A a) -> Awaitable { co_await get_index_action(a); }},
      {"POST", "/signIn",
       [&c](A a) -> Awaitable {
         const TextParam login = a.param("login");
         co_await sign_in_action(a, c, login);
       }},
      {"GET", "/validateSignIn",
       [&c](A a) -> Awaitable {
         const TextParam token = a.param("token");
         co_await validate_sign_in_action(a, c, token);
       }},
      {"GET", "/userName", [&c](A a) -> Awaitable { co_await get_user_name_action(a, c); }},
      {"GET", "/payments", [&c](A a) -> Awaitable { co_await get_payments_action(a, c); }},
      {"POST", "/payment/add",
       [&c](A a) -> Awaitable {
         const TextParam name = a.param("name");
         const std::int64_t cost = a.param_int("cost");
         co_await create_payment_action(a, c, name, cost);
       }},
      {"POST", "/signOut", [](A a) -> Awaitable { co_await sign_out_action(a); }},
      {"GET", "/users", [&c](A a) -> Awaitable { co_await get_users_action(a, c); }},
      {"POST", "/user/add",
       [&c](A a) -> Awaitable {
         // Separate statements fix the order, email before name; as arguments of one call their
         // evaluation order would be unspecified.
         const TextParam email = a.param("email");
         const TextParam name = a.param("name");
         co_await add_user_action(a, c, email, name);
       }},
      {"POST", "/user/delete",
       [&c](A a) -> Awaitable {
         const TextParam email = a.param("email");
         // Awaiting here, instead of returning the handler's awaitable, keeps email alive until
         // the handler finishes.
         co_await delete_user_action(a, c, email);
       }},
  };
}

}  // namespace app

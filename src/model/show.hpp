// Textual forms of the entities' records and keys, and of lists of them.
//
// Record syntax in the plain context, printable ASCII only, built from the value rules of
// model/textual.hpp: "User {userCreation = 2015-08-09 10:11:12.5 UTC, userEmail = \"ann\",
// userName = \"Ann\"}", "UserKey {unUserKey = SqlBackendKey {unSqlBackendKey = 5}}". The body
// of GET "/users" is show() of the user list. Every value has exactly one form; nothing fails.
#pragma once

#include <string>
#include <vector>

#include "model/entities.hpp"
#include "model/textual.hpp"

namespace model {

std::string show(const User& user);
std::string show(const Payment& payment);
std::string show(const SignIn& sign_in);

std::string show(UserId key);
std::string show(PaymentId key);
std::string show(SignInId key);

// "[" + the elements' forms joined by "," + "]" for a list of records or keys.
template <class T>
std::string show(const std::vector<T>& items) {
  std::vector<std::string> forms;
  forms.reserve(items.size());
  for (const T& item : items) forms.push_back(show(item));
  return show_list(forms);
}

}  // namespace model

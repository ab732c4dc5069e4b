/*
 * Renders records and keys by handing each field's finished text to a RecordForm in a fixed order.
 * Text goes through quote, while times, integers and booleans use their own value rules. The key
 * overloads share one template, and a payment embeds its user's key through that same path.
 */
#include "model/show.hpp"

#include "model/keys.hpp"

namespace model {
namespace {

template <EntityKey K>
std::string show_key(K key) {
  const KeyNames names = key_names(key);
  // The inner record is rendered first, and its text becomes the outer field's form unchanged. A
  // negative key stays bare, as in "unSqlBackendKey = -5".
  const std::string backend =
      RecordForm("SqlBackendKey").field("unSqlBackendKey", show_int(key.value)).str();
  return RecordForm(names.constructor).field(names.field, backend).str();
}

}  // namespace

std::string show(const User& user) {
  return RecordForm("User")
      .field("userCreation", show_time(user.user_creation))
      .field("userEmail", quote(user.user_email))
      .field("userName", quote(user.user_name))
      .str();
}

std::string show(const Payment& payment) {
  return RecordForm("Payment")
      .field("paymentUserId", show(payment.payment_user_id))
      .field("paymentCreation", show_time(payment.payment_creation))
      .field("paymentName", quote(payment.payment_name))
      .field("paymentCost", show_int(payment.payment_cost))
      .str();
}

std::string show(const SignIn& sign_in) {
  return RecordForm("SignIn")
      .field("signInToken", quote(sign_in.sign_in_token))
      .field("signInCreation", show_time(sign_in.sign_in_creation))
      .field("signInEmail", quote(sign_in.sign_in_email))
      .field("signInIsUsed", show_bool(sign_in.sign_in_is_used))
      .str();
}

std::string show(UserId key) { return show_key(key); }
std::string show(PaymentId key) { return show_key(key); }
std::string show(SignInId key) { return show_key(key); }

}  // namespace model

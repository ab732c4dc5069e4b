// The database actions on stored payments, and the record a payment is sent to the client as.
//
// create_payment and get_payments take the Connection of the database action they run in;
// get_json_payment is a plain function. A payment names its payer only by key and the
// reference is not enforced: a payment whose payer was deleted stays stored but is not listed.
// Failures (DatabaseError; MarshalError or ProgramError for a row that does not decode, which
// fails the whole list) are not caught here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/database.hpp"
#include "model/entities.hpp"
#include "model/json_payment.hpp"

namespace model {

// Stores a payment of `payer` created now (the clock is read inside the action) and returns
// its new key. Neither the payer, the name nor the cost is checked.
PaymentId create_payment(Connection& connection, UserId payer, const std::string& name,
                         std::int64_t cost);

// Every payment whose payer exists, with the payer's current name, in the engine's order.
std::vector<json::Payment> get_payments(Connection& connection);

// The record sent for `payment`, paid by `payer`.
json::Payment get_json_payment(Entity<Payment> payment, const Entity<User>& payer);

}  // namespace model

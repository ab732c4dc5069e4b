/*
 * Builds the decoding error's quoted message and keeps the raw text beside it.
 */
#include "model/failure.hpp"

#include "model/textual.hpp"

namespace model {

MarshalError::MarshalError(const std::string& failure_text)
    : Failure("MarshalError " + quote(failure_text)), failure_text_(failure_text) {}

}  // namespace model

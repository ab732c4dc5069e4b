/*
 * Hashes the token with OpenSSL's init, update and final calls, then spells the raw bytes as text.
 */
#include "model/token_digest.hpp"

#include <openssl/evp.h>

#include <memory>

#include "model/failure.hpp"

namespace model {

std::string token_digest(std::string_view token) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // Short-circuiting keeps the order: a null context is caught before use, and a failed step skips
  // the later ones.
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), token.data(), token.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest, &size) != 1) {
    throw Failure("Could not compute the token digest");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * size);
  for (unsigned int k = 0; k < size; ++k) {
    // High nibble first: byte 0xA5 becomes "a5".
    text += kHex[digest[k] >> 4];
    text += kHex[digest[k] & 0x0F];
  }
  return text;
}

}  // namespace model

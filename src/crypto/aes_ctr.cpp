/*
 * Wraps one libcrypto cipher context, which the constructor keys and apply() advances. The context
 * holds the keystream position, so the order of apply() calls decides which keystream bytes each
 * input meets. aes256_ctr() works on a temporary object and therefore starts at the given IV each
 * time.
 */
#include "crypto/aes_ctr.hpp"

#include <openssl/evp.h>

#include <climits>
#include <stdexcept>
#include <utility>

namespace crypto {
namespace {

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string("AES-256-CTR: ") + what + " failed");
}

}  // namespace

Aes256Ctr::Aes256Ctr(std::string_view key, std::string_view iv) {
  // libcrypto gets bare pointers and reads the cipher's fixed lengths from them, so a shorter view
  // would be read past its end.
  if (key.size() != kAesKeyBytes) throw std::invalid_argument("AES-256-CTR: key must be 32 bytes");
  if (iv.size() != kAesIvBytes) throw std::invalid_argument("AES-256-CTR: IV must be 16 bytes");
  ctx_ = EVP_CIPHER_CTX_new();
  if (ctx_ == nullptr) fail("EVP_CIPHER_CTX_new");
  if (EVP_EncryptInit_ex(ctx_, EVP_aes_256_ctr(), nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()),
                         reinterpret_cast<const unsigned char*>(iv.data())) != 1) {
    // A constructor that throws gets no destructor call, so the context must be released here.
    EVP_CIPHER_CTX_free(ctx_);
    fail("EVP_EncryptInit_ex");
  }
}

Aes256Ctr::~Aes256Ctr() { EVP_CIPHER_CTX_free(ctx_); }  // also wipes the key schedule

Aes256Ctr::Aes256Ctr(Aes256Ctr&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}

Aes256Ctr& Aes256Ctr::operator=(Aes256Ctr&& other) noexcept {
  // The old context passes to `other`, whose destructor frees it; self-assignment changes nothing.
  std::swap(ctx_, other.ctx_);
  return *this;
}

std::string Aes256Ctr::apply(std::string_view data) {
  if (ctx_ == nullptr) throw std::logic_error("AES-256-CTR: use of a moved-from keystream");
  // The EVP call takes its length as an int.
  if (data.size() > INT_MAX) throw std::length_error("AES-256-CTR: input too long");
  std::string out(data.size(), '\0');
  int written = 0;
  // Counter mode needs no padding, so the output is as long as the input and no final call
  // follows.
  if (EVP_EncryptUpdate(ctx_, reinterpret_cast<unsigned char*>(out.data()), &written,
                        reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size())) != 1 ||
      static_cast<std::size_t>(written) != data.size()) {
    fail("EVP_EncryptUpdate");
  }
  return out;
}

std::string aes256_ctr(std::string_view key, std::string_view iv, std::string_view data) {
  return Aes256Ctr(key, iv).apply(data);
}

}  // namespace crypto

// AES-256 in counter mode (NIST SP 800-38A), through OpenSSL's libcrypto.
//
// The IV is the first counter block; each following block adds one to it, read as a 128-bit
// big-endian integer (the carry runs through all 128 bits). A final partial block uses as much
// keystream as it needs. Encryption and decryption are the same operation.
//
// Keys must be 32 bytes and IVs 16 bytes (std::invalid_argument otherwise), inputs at most
// INT_MAX bytes (std::length_error); a failure inside libcrypto throws std::runtime_error.
// Byte strings are raw bytes in std::string(_view).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct evp_cipher_ctx_st;  // libcrypto's EVP_CIPHER_CTX

namespace crypto {

inline constexpr std::size_t kAesKeyBytes = 32;
inline constexpr std::size_t kAesIvBytes = 16;

// A keystream that continues across calls: apply("ab") then apply("cd") equals apply("abcd").
// Owns its libcrypto context; movable, not copyable. Not safe for concurrent use.
class Aes256Ctr {
 public:
  Aes256Ctr(std::string_view key, std::string_view iv);
  ~Aes256Ctr();
  Aes256Ctr(Aes256Ctr&& other) noexcept;
  Aes256Ctr& operator=(Aes256Ctr&& other) noexcept;
  Aes256Ctr(const Aes256Ctr&) = delete;
  Aes256Ctr& operator=(const Aes256Ctr&) = delete;

  // XORs the next data.size() keystream bytes into `data` and returns the result.
  std::string apply(std::string_view data);

 private:
  evp_cipher_ctx_st* ctx_;
};

// One-shot encryption (or decryption) of `data` with the counter starting at `iv`.
std::string aes256_ctr(std::string_view key, std::string_view iv, std::string_view data);

}  // namespace crypto

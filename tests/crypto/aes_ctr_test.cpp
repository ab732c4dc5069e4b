/*
 * Checks the CTR functions against a published four-block vector, then checks what that vector
 * alone cannot show: a stream keeps its position between calls, the counter carries across its
 * full width, and wrong key or IV sizes are refused. The hex constants are decoded during static
 * initialization, before the tests run, and are only read after that. CTR encrypts and decrypts
 * with the same operation, so one function serves both directions.
 */
#include "crypto/aes_ctr.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Takes two digits at a time; the i + 1 bound drops an odd last digit instead of reading past the
// end.
std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// NIST SP 800-38A, F.5.5 / F.5.6 (CTR-AES256); the counter's last byte wraps after block one.
const std::string kKey =
    from_hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const std::string kIv = from_hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
const std::string kPlain = from_hex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
const std::string kCipher = from_hex(
    "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
    "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6");

TEST(Aes256Ctr, MatchesNistVectorBothWays) {
  EXPECT_EQ(crypto::aes256_ctr(kKey, kIv, kPlain), kCipher);
  EXPECT_EQ(crypto::aes256_ctr(kKey, kIv, kCipher), kPlain);
  // A partial final block uses only the keystream it needs.
  EXPECT_EQ(crypto::aes256_ctr(kKey, kIv, kPlain.substr(0, 21)), kCipher.substr(0, 21));
  EXPECT_EQ(crypto::aes256_ctr(kKey, kIv, ""), "");
}

TEST(Aes256Ctr, KeystreamContinuesAcrossCalls) {
  // The 64 bytes are cut at 5 and 21. The second call takes the last 11 keystream bytes of block
  // one and the first 5 of block two, the empty call must not move the position, and the last call
  // starts inside block two.
  crypto::Aes256Ctr stream(kKey, kIv);
  std::string out = stream.apply(kPlain.substr(0, 5));
  out += stream.apply(kPlain.substr(5, 16));
  out += stream.apply("");
  out += stream.apply(kPlain.substr(21));
  EXPECT_EQ(out, kCipher);
}

// The counter is one 128-bit big-endian number: the carry leaves the low 64 bits, and the
// whole counter wraps to zero.
TEST(Aes256Ctr, CounterCarriesThroughAll128Bits) {
  struct Case {
    std::string iv, next;
  } cases[] = {
      {from_hex("0000000000000000ffffffffffffffff"), from_hex("00000000000000010000000000000000")},
      {from_hex("00ffffffffffffffffffffffffffffff"), from_hex("01000000000000000000000000000000")},
      {from_hex("ffffffffffffffffffffffffffffffff"), std::string(16, '\0')},
  };
  const std::string zeros(16, '\0');
  for (const Case& c : cases) {
    // Encrypting zeros yields the bare keystream, so block two under `iv` must equal block one
    // under `next`, the counter after it.
    const std::string two_blocks = crypto::aes256_ctr(kKey, c.iv, zeros + zeros);
    EXPECT_EQ(two_blocks.substr(16), crypto::aes256_ctr(kKey, c.next, zeros));
  }
}

TEST(Aes256Ctr, RejectsWrongKeyAndIvSizes) {
  // Sixteen bytes would be a valid AES-128 key, but this function accepts only the 256-bit size.
  EXPECT_THROW(crypto::aes256_ctr(kKey.substr(0, 16), kIv, kPlain), std::invalid_argument);
  EXPECT_THROW(crypto::aes256_ctr(kKey + "x", kIv, kPlain), std::invalid_argument);
  EXPECT_THROW(crypto::aes256_ctr(kKey, kIv.substr(0, 15), kPlain), std::invalid_argument);
}

}  // namespace

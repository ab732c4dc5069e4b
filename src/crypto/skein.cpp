#include "crypto/skein.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace crypto {
namespace {

constexpr std::size_t kWords = 8;
constexpr std::size_t kBlockBytes = 64;
using Block = std::array<std::uint64_t, kWords>;

// Threefish-512 rotation constants, indexed by round mod 8 and mix position.
constexpr unsigned kRotation[8][4] = {
    {46, 36, 19, 37}, {33, 27, 14, 42}, {17, 49, 36, 39}, {44, 9, 54, 56},
    {39, 30, 34, 24}, {13, 50, 10, 17}, {25, 29, 39, 43}, {8, 35, 56, 22},
};
// Word permutation applied after each round's mixes: new word i is old word kPermute[i].
constexpr std::size_t kPermute[kWords] = {2, 1, 4, 7, 6, 5, 0, 3};
constexpr std::uint64_t kKeyParity = 0x1BD11BDAA9FC1A22;
constexpr int kRounds = 72;

// UBI block types (bits 120..125 of the tweak, here shifted into the high tweak word).
enum class Type : std::uint64_t { key = 0, config = 4, message = 48, output = 63 };
constexpr std::uint64_t kFirst = std::uint64_t{1} << 62;
constexpr std::uint64_t kFinal = std::uint64_t{1} << 63;

std::uint64_t rotl(std::uint64_t x, unsigned n) { return (x << n) | (x >> (64 - n)); }

// Threefish-512 encryption of `plain` under `key` and the tweak (t0, t1).
Block threefish(const Block& key, std::uint64_t t0, std::uint64_t t1, const Block& plain) {
  std::uint64_t k[kWords + 1];
  k[kWords] = kKeyParity;
  for (std::size_t i = 0; i < kWords; ++i) {
    k[i] = key[i];
    k[kWords] ^= key[i];
  }
  const std::uint64_t t[3] = {t0, t1, t0 ^ t1};

  auto add_subkey = [&](Block& v, std::uint64_t s) {
    for (std::size_t i = 0; i < kWords; ++i) v[i] += k[(s + i) % (kWords + 1)];
    v[5] += t[s % 3];
    v[6] += t[(s + 1) % 3];
    v[7] += s;
  };

  Block v = plain;
  for (int d = 0; d < kRounds; ++d) {
    if (d % 4 == 0) add_subkey(v, d / 4);
    for (std::size_t j = 0; j < 4; ++j) {
      std::uint64_t& x0 = v[2 * j];
      std::uint64_t& x1 = v[2 * j + 1];
      x0 += x1;
      x1 = rotl(x1, kRotation[d % 8][j]) ^ x0;
    }
    Block mixed = v;
    for (std::size_t i = 0; i < kWords; ++i) v[i] = mixed[kPermute[i]];
  }
  add_subkey(v, kRounds / 4);
  return v;
}

// Little-endian words of one block of up to 64 bytes, zero-padded.
Block load_block(std::string_view bytes) {
  Block block{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    block[i / 8] |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * (i % 8));
  }
  return block;
}

// One UBI pass: chains `g` through the zero-padded blocks of `message` (at least one block).
Block ubi(const Block& g, std::string_view message, Type type) {
  Block h = g;
  std::size_t done = 0;
  bool first = true;
  do {
    const std::size_t take = std::min(kBlockBytes, message.size() - done);
    const Block m = load_block(message.substr(done, take));
    done += take;
    std::uint64_t t1 = static_cast<std::uint64_t>(type) << 56;
    if (first) t1 |= kFirst;
    if (done == message.size()) t1 |= kFinal;
    h = threefish(h, done, t1, m);  // messages stay far below 2^64 bytes
    for (std::size_t i = 0; i < kWords; ++i) h[i] ^= m[i];
    first = false;
  } while (done < message.size());
  return h;
}

// The 32-byte Config string: schema "SHA3", version 1, output length in bits, sequential tree.
std::string config_string(std::size_t out_bytes) {
  std::string config(32, '\0');
  config.replace(0, 5, "SHA3\x01", 5);
  const std::uint64_t out_bits = static_cast<std::uint64_t>(out_bytes) * 8;
  for (std::size_t i = 0; i < 8; ++i) config[8 + i] = static_cast<char>(out_bits >> (8 * i));
  return config;
}

}  // namespace

std::string skein512_mac(std::string_view key, std::string_view message, std::size_t out_bytes) {
  Block g{};
  if (!key.empty()) g = ubi(g, key, Type::key);
  g = ubi(g, config_string(out_bytes), Type::config);
  g = ubi(g, message, Type::message);

  std::string out;
  out.reserve(out_bytes + kBlockBytes);
  for (std::uint64_t counter = 0; out.size() < out_bytes; ++counter) {
    std::string counter_bytes(8, '\0');
    for (std::size_t i = 0; i < 8; ++i) counter_bytes[i] = static_cast<char>(counter >> (8 * i));
    const Block h = ubi(g, counter_bytes, Type::output);
    for (std::uint64_t word : h) {
      for (std::size_t i = 0; i < 8; ++i) out.push_back(static_cast<char>(word >> (8 * i)));
    }
  }
  out.resize(out_bytes);
  return out;
}

std::string skein512(std::string_view message, std::size_t out_bytes) {
  return skein512_mac({}, message, out_bytes);
}

bool skein512_mac_verify(std::string_view key, std::string_view message, std::string_view tag) {
  if (tag.empty()) return false;
  const std::string expected = skein512_mac(key, message, tag.size());
  return CRYPTO_memcmp(expected.data(), tag.data(), tag.size()) == 0;
}

}  // namespace crypto

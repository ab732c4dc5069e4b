/*
 * Checks the Skein-512 hash and MAC against a file of known answers, then checks that tag
 * verification rejects altered input. The vector reader turns hex keys and messages into raw bytes
 * but leaves each digest as hex, so the computed output is converted to hex for comparison and a
 * mismatch prints legibly.
 */
#include "crypto/skein.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string from_hex(const std::string& hex) {
  // A lone "-" marks an empty value, since an empty field could not be told from a missing one as
  // easily.
  if (hex == "-") return {};
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string to_hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // The unsigned type matters: a negative char shifted right would index before the start of
  // digits. Byte 0xa5 gives digits[10] and digits[5], "a5".
  for (unsigned char c : bytes) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

struct Vector {
  int line;
  std::size_t out_bits;
  std::string key, message, digest;  // raw key and message bytes, digest in hex
};

// Reads "out_bits=N key=HEX|- msg=HEX|- digest=HEX" lines; '#' lines and blank lines are skipped.
std::vector<Vector> read_vectors(const std::string& path) {
  std::ifstream in(path);
  // ADD_FAILURE does not return, so an unreadable file yields an empty list, which the caller's
  // ASSERT_FALSE stops on.
  if (!in) ADD_FAILURE() << "cannot read " << path;
  std::vector<Vector> vectors;
  std::string line;
  // Skipped lines are counted too, so the number reported matches the position in the file.
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string out, key, msg, digest;
    fields >> out >> key >> msg >> digest;
    // A missing field stays an empty string and fails its prefix check, so the substr offsets
    // below, which are the prefix lengths, stay in range.
    const bool well_formed = out.starts_with("out_bits=") && key.starts_with("key=") &&
                             msg.starts_with("msg=") && digest.starts_with("digest=");
    if (!well_formed) {
      ADD_FAILURE() << path << ":" << number << ": malformed vector line";
      continue;
    }
    vectors.push_back({number, std::stoul(out.substr(9)), from_hex(key.substr(4)),
                       from_hex(msg.substr(4)), digest.substr(7)});
  }
  return vectors;
}

TEST(Skein512, MatchesEveryKnownAnswerVector) {
  const auto vectors = read_vectors(std::string(TABULO_SOURCE_DIR) + "/tests/data/skein512.txt");
  ASSERT_FALSE(vectors.empty());
  for (const Vector& v : vectors) {
    ASSERT_EQ(v.out_bits % 8, 0u) << "line " << v.line;
    EXPECT_EQ(to_hex(crypto::skein512_mac(v.key, v.message, v.out_bits / 8)), v.digest)
        << "line " << v.line;
    // With an empty key the MAC must equal the plain hash, so these vectors check both functions.
    if (v.key.empty()) {
      EXPECT_EQ(to_hex(crypto::skein512(v.message, v.out_bits / 8)), v.digest) << "line " << v.line;
    }
  }
}

TEST(Skein512, MacVerifyChecksEveryTagByte) {
  const std::string key(64, 'k');
  const std::string message = "an IV and a ciphertext";
  const std::string tag = crypto::skein512_mac(key, message, 32);
  EXPECT_TRUE(crypto::skein512_mac_verify(key, message, tag));
  for (std::size_t i = 0; i < tag.size(); ++i) {
    std::string bad = tag;
    // Flipping one bit of one byte at a time shows that no position of the tag is left out of the
    // comparison.
    bad[i] ^= 0x01;
    EXPECT_FALSE(crypto::skein512_mac_verify(key, message, bad)) << "byte " << i;
  }
  EXPECT_FALSE(crypto::skein512_mac_verify(key, message + "x", tag));
  EXPECT_FALSE(crypto::skein512_mac_verify(std::string(64, 'K'), message, tag));
  EXPECT_FALSE(crypto::skein512_mac_verify(key, message, ""));
}

}  // namespace

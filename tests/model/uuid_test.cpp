/*
 * Checks the version 4 UUID text, first from fixed bytes and then from generated tokens.
 */
#include "model/uuid.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace model {
namespace {

TEST(Uuid, TextOfGivenBytesCarriesVersionAndVariant) {
  UuidBytes counting{};
  for (std::uint8_t k = 0; k < 16; ++k) counting[k] = k;
  UuidBytes ones;
  ones.fill(0xFF);
  EXPECT_EQ(uuid_v4_text(UuidBytes{}), "00000000-0000-4000-8000-000000000000");
  EXPECT_EQ(uuid_v4_text(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  // Only two bytes differ from the input: byte 6 turns from 06 into 46 for the version, and byte 8
  // from 08 into 88 for the variant.
  EXPECT_EQ(uuid_v4_text(counting), "00010203-0405-4607-8809-0a0b0c0d0e0f");
}

TEST(Uuid, GeneratedTokensAreCanonicalAndFresh) {
  const std::regex canonical("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int k = 0; k < 200; ++k) {
    const std::string token = generate_uuid();
    ASSERT_EQ(token.size(), 36u);
    EXPECT_TRUE(std::regex_match(token, canonical)) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace model

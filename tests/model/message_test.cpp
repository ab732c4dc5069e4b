/*
 * Checks that a message becomes a JSON object with one escaped member.
 */
#include "model/message.hpp"

#include <gtest/gtest.h>

namespace {

TEST(MessageJson, IsOneMemberObject) {
  EXPECT_EQ(model::to_json(model::Message{"Please enter a valid email address."}),
            R"({"message":"Please enter a valid email address."})");
  EXPECT_EQ(model::to_json(model::Message{""}), R"({"message":""})");
  std::string escaped = model::to_json(model::Message{"A\"\n"});
  EXPECT_EQ(escaped, R"({"message":"A\"\n"})");
  // Counts escapes as two characters each: A\"\n takes five.
  EXPECT_EQ(escaped.size(), 19u);
}

}  // namespace

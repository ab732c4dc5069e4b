#include "crypto/base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(Base64, EncodesAndDecodesTheStandardExamples) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(crypto::base64_encode(bytes), text);
    EXPECT_EQ(crypto::base64_decode(text), bytes) << text;
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  for (std::size_t length = 0; length <= 4; ++length) {  // every padding case
    const std::string input = bytes.substr(0, bytes.size() - length);
    EXPECT_EQ(crypto::base64_decode(crypto::base64_encode(input)), input);
  }
}

TEST(Base64, RejectsAnythingEncodingCannotProduce) {
  const std::string cases[] = {
      "Zg=",   "Zg",   "Zm9vY",    "Zm9v=",  // length not a multiple of 4
      "Z===",  "====", "Zg==Zg==", "Z=g=",   // padding in the wrong place or too long
      "Zh==",  "Zm9=",                       // spare bits before the padding not zero
      "Zm9\n", "Zm-v", "Zm_v",     "Zm9 ",  " Zm9", "Zm\0v"s, "Zm9\xc3",  // outside the alphabet
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(crypto::base64_decode(text), std::nullopt) << text;
  }
}

}  // namespace

/*
 * Compares EncodeBase64 with known texts for each padding length, for the last two letters of the
 * alphabet and for long input.
 */
#include "foundation/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace zn {
namespace {

TEST(Base64Test, EncodesTheStandardVectorsWithPadding) {
  const struct {
    std::string Bytes, Text;
  } cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // The two last letters of the alphabet and bytes above 127.
      {std::string("\xfb\xff\xbf", 3), "+/+/"},
      {std::string("\x00\x00", 2), "AAA="},
  };
  // The length is passed apart from the pointer, so zero bytes count too.
  for (const auto& c : cases)
    EXPECT_EQ(EncodeBase64(c.Bytes.data(), c.Bytes.size()), c.Text) << c.Text;
}

TEST(Base64Test, LongInputHasNoLineBreaks) {
  // 300 bytes make 100 groups of three, and four letters each leave exactly 400.
  const std::string bytes(300, '\x5a');
  const std::string text = EncodeBase64(bytes.data(), bytes.size());
  EXPECT_EQ(text.size(), 400u);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
}

}  // namespace
}  // namespace zn

// Device texts as people see them, and command-line texts encoded for the
// device: code page 936 decoded, with what does not decode kept visible;
// UTF-8 arguments encoded, or the column where they cannot be.
#include <gtest/gtest.h>

#include <string>

#include "text_encoding.hpp"

namespace retaillink::tool {
namespace {

TEST(DeviceTextTest, DecodesCodePage936AndKeepsWhatDoesNotDecodeVisible) {
  struct Case {
    std::string device;
    std::string unicode;
  } cases[] = {
      {"\xb2\xe2\xca\xd4\xb3\xc9\xb9\xa6",
       "\xe6\xb5\x8b\xe8\xaf\x95\xe6\x88\x90\xe5\x8a\x9f"},  // 测试成功
      {"Apple 1", "Apple 1"},
      {"\x80", "\xe2\x82\xac"},
      {"a\xff"
       "b",
       "a\\xffb"},
      {"\xb2", "\\xb2"},      // a first byte that the text ends after
      {"\xb2 x", "\\xb2 x"},  // a first byte whose second is no second byte
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UnicodeText(c.device), c.unicode) << c.device;
}

TEST(DeviceTextTest, EncodesArgumentsOrSaysWhereTheyCannotBe) {
  EXPECT_EQ(EncodeForDevice("\xe8\x8b\xb9\xe6\x9e\x9c").bytes, "\xc6\xbb\xb9\xfb");
  EXPECT_EQ(EncodeForDevice("").bytes, "");
  const EncodedText bad = EncodeForDevice("ab\xe6\xb5\x8b\xf0\x9f\x98\x80");
  ASSERT_TRUE(bad.problem);
  EXPECT_EQ(bad.problem->column, 4u);
  EXPECT_NE(bad.problem->what.find("U+1F600"), std::string::npos) << bad.problem->what;
  EXPECT_NE(bad.problem->what.find("has no form in code page 936"), std::string::npos);
}

}  // namespace
}  // namespace retaillink::tool

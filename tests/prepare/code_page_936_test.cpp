// The device's code page: known characters both ways, every character back
// to itself, and cuts that never split a character.
#include <gtest/gtest.h>

#include <string>

#include "prepare/code_page_936.hpp"
#include "prepare/device_text.hpp"

namespace retaillink::prepare {
namespace {

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(CodePage936Test, KnownCharactersBothWays) {
  struct Case {
    char32_t codePoint;
    std::string bytes;  // "" for none
  } cases[] = {
      {U'A', "A"},
      {U'\u20AC', "\x80"},      // the euro sign, one byte
      {U'\u82F9', "\xc6\xbb"},  // 苹, in the GB2312 area
      {U'\u4E02', "\x81\x40"},  // the first of the extension areas
      {U'\u9FA5', "\xfd\x9b"},  // the last ideograph of their run
      {U'\uF92C', "\xfd\x9c"},  // a compatibility ideograph among them
      {U'\u00B7', "\xa1\xa4"},
      {U'\u00E5', ""},  // å has none
      {U'\uE000', ""},  // the private use area has none
      {U'\U0001F600', ""},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, 2> out{};
    const std::size_t n = EncodeCodePage936(c.codePoint, out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), n), c.bytes)
        << std::hex << static_cast<std::uint32_t>(c.codePoint);
    if (c.bytes.empty()) continue;
    char32_t back = 0;
    EXPECT_EQ(DecodeCodePage936(Bytes(c.bytes), back), c.bytes.size());
    EXPECT_EQ(back, c.codePoint);
  }
}

TEST(CodePage936Test, EveryCharacterComesBackAsItself) {
  std::size_t characters = 0;
  for (char32_t c = 0; c < 0x10000; ++c) {
    std::array<std::uint8_t, 2> out{};
    const std::size_t n = EncodeCodePage936(c, out);
    if (n == 0) continue;
    ++characters;
    char32_t back = 0;
    ASSERT_EQ(DecodeCodePage936(std::span(out).first(n), back), n)
        << std::hex << static_cast<std::uint32_t>(c);
    ASSERT_EQ(back, c);
  }
  // ASCII, the euro sign and the 21791 two-byte characters.
  EXPECT_EQ(characters, 128u + 1u + 21791u);
}

TEST(CodePage936Test, CutsNeverSplitACharacter) {
  struct Case {
    std::string text;
    std::size_t limit, kept;
  } cases[] = {
      {"abcdef", 4, 4},
      {"ab\xc6\xbb", 3, 2},  // the character would be split: cut before it
      {"ab\xc6\xbb", 4, 4},
      {"\xc6\xbb\xb9\xfb", 3, 2},
      {"a\xff"
       "bc",
       2, 2},           // a byte that is no lead byte stands alone
      {"a\xc6", 2, 2},  // a lead byte with no trail byte after it
      {"ab", 5, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CutBeforeCharacter(Bytes(c.text), c.limit), c.kept) << c.text;
}

TEST(CodePage936Test, ShowsDeviceTextsAndEncodesArguments) {
  EXPECT_EQ(ShownDeviceText(Bytes("\xc6\xbb\xb9\xfb a\\b")), "\xe8\x8b\xb9\xe6\x9e\x9c a\\\\b");
  EXPECT_EQ(ShownDeviceText(Bytes("x\xca")), "x\\xca");
  EXPECT_EQ(ShownDeviceText(Bytes("\t")), "\\x09");
  const EncodedText ok = EncodeUtf8ForDevice("\xe8\x8b\xb9\xe6\x9e\x9c", true);
  EXPECT_FALSE(ok.column);
  EXPECT_EQ(ok.bytes, "\xc6\xbb\xb9\xfb");
  const EncodedText bad = EncodeUtf8ForDevice("ab\xc3\xa5", true);
  EXPECT_EQ(bad.column, 3u);
  EXPECT_EQ(bad.problem, "the character U+00E5 '\xc3\xa5' has no form in code page 936");
  EXPECT_EQ(EncodeUtf8ForDevice("ab\xc3\xa5", false).problem,
            "the character U+00E5 has no form in code page 936");
  EXPECT_EQ(EncodeUtf8ForDevice("a\xff", true).problem, "the byte ff is not UTF-8");
}

}  // namespace
}  // namespace retaillink::prepare

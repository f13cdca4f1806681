// The code page 936 table against the C library's own (iconv's CP936), for
// every character of the basic multilingual plane and every byte pair: the
// tool's texts were converted by iconv before, and must not change.
#include <gtest/gtest.h>
#include <iconv.h>

#include <array>
#include <cstring>

#include "prepare/code_page_936.hpp"

namespace retaillink::prepare {
namespace {

// Compares EncodeCodePage936 and DecodeCodePage936 with iconv, one character or byte pair at a
// time. The class owns one conversion descriptor from construction to destruction, and Opened must
// hold before Convert is called. Convert reports failure as an empty string, which the test sets
// against a length of 0 from the table's functions.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~Iconv() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd_);
  }
  bool Opened() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // The bytes in converted whole, or empty.
  std::string Convert(const void* in, std::size_t n) {
    std::array<char, 16> out{};
    char* ip = static_cast<char*>(const_cast<void*>(in));
    char* op = out.data();
    std::size_t il = n, ol = out.size();
    // iconv moves the pointers and lowers both counts, so ol ends as the room left over. The call
    // with nulls after it resets the descriptor, so that a failed input cannot affect the next
    // one.
    const std::size_t r = ::iconv(cd_, &ip, &il, &op, &ol);
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (r == static_cast<std::size_t>(-1) || il != 0) return {};
    return std::string(out.data(), out.size() - ol);
  }

 private:
  iconv_t cd_;
};

TEST(CodePage936IconvTest, GivesWhatTheCLibraryGives) {
  Iconv encode("CP936", "UTF-32LE");
  ASSERT_TRUE(encode.Opened());
  for (char32_t c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    const std::uint32_t u = c;
    const std::string expected = encode.Convert(&u, 4);
    std::array<std::uint8_t, 2> out{};
    const std::size_t n = EncodeCodePage936(c, out);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(out.data()), n), expected)
        << std::hex << static_cast<std::uint32_t>(c);
  }
  // Naming the byte order keeps a byte order mark out of the output, so one character is exactly
  // the four bytes tested for below.
  Iconv decode("UTF-32LE", "CP936");
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFF; ++trail) {
      const std::uint8_t pair[] = {static_cast<std::uint8_t>(lead),
                                   static_cast<std::uint8_t>(trail)};
      // A byte that leads no pair is decoded alone, so the trail plays no part in its result.
      const std::size_t length = IsLeadByte(pair[0]) ? 2 : 1;
      const std::string expected = decode.Convert(pair, length);
      char32_t c = 0;
      const std::size_t n = DecodeCodePage936(std::span(pair, length), c);
      if (expected.size() != 4) {
        ASSERT_EQ(n, 0u) << std::hex << lead << " " << trail;
        continue;
      }
      std::uint32_t u = 0;
      std::memcpy(&u, expected.data(), 4);
      ASSERT_EQ(n, length) << std::hex << lead << " " << trail;
      ASSERT_EQ(static_cast<std::uint32_t>(c), u) << std::hex << lead << " " << trail;
      if (length == 1) break;
    }
  }
}

}  // namespace
}  // namespace retaillink::prepare

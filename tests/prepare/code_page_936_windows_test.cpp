// The code page 936 table against Windows' own (WideCharToMultiByte and
// MultiByteToWideChar with code page 936), for every character of the basic
// multilingual plane and every byte pair. They agree on every character but
// those of the private use area, which Windows maps to the code's
// user-defined areas and the table gives no form: a text converts to the
// same bytes in the DLL as on Linux.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>

#include "prepare/code_page_936.hpp"

namespace retaillink::prepare {
namespace {

constexpr UINT kCodePage = 936;

bool PrivateUse(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

TEST(CodePage936WindowsTest, GivesWhatWindowsGivesOutsideThePrivateUseArea) {
  std::size_t privateUse = 0;
  for (char32_t c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    const WCHAR wide = static_cast<WCHAR>(c);
    std::array<char, 8> windows{};
    BOOL usedDefault = FALSE;
    const int m = ::WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, &wide, 1, windows.data(),
                                        static_cast<int>(windows.size()), nullptr, &usedDefault);
    const std::string expected = m <= 0 || usedDefault
                                     ? std::string()
                                     : std::string(windows.data(), static_cast<std::size_t>(m));
    std::array<std::uint8_t, 2> out{};
    const std::size_t n = EncodeCodePage936(c, out);
    const std::string got(reinterpret_cast<const char*>(out.data()), n);
    if (PrivateUse(c)) {
      ASSERT_EQ(got, "") << std::hex << static_cast<std::uint32_t>(c);
      if (!expected.empty()) ++privateUse;
      continue;
    }
    ASSERT_EQ(got, expected) << std::hex << static_cast<std::uint32_t>(c);
  }
  EXPECT_GT(privateUse, 0u);  // the areas Windows maps and the table leaves out
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const char pair[] = {static_cast<char>(lead), static_cast<char>(trail)};
      std::array<WCHAR, 4> wide{};
      const int m = ::MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, pair, 2, wide.data(),
                                          static_cast<int>(wide.size()));
      char32_t c = 0;
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(pair);
      const std::size_t n = DecodeCodePage936(std::span(bytes, 2), c);
      if (m == 1 && PrivateUse(wide[0])) {
        ASSERT_EQ(n, 0u) << std::hex << lead << " " << trail;
        continue;
      }
      if (m != 1) {
        ASSERT_EQ(n, 0u) << std::hex << lead << " " << trail;
        continue;
      }
      ASSERT_EQ(n, 2u) << std::hex << lead << " " << trail;
      ASSERT_EQ(c, static_cast<char32_t>(wide[0])) << std::hex << lead << " " << trail;
    }
  }
}

}  // namespace
}  // namespace retaillink::prepare

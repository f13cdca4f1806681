// The case-folded comparison of the goods orders: bytes compared with the
// letters A to Z taken as a to z; all other bytes, 0x80 and above
// included, compare as they are, as unsigned values.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace retaillink::import {

inline constexpr std::array<std::uint8_t, 256> kCaseFolded = [] {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    t[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(i >= 'A' && i <= 'Z' ? i - 'A' + 'a' : i);
  }
  return t;
}();

// Negative, 0 or positive, like memcmp, over the bytes both texts have
// (the orders compare texts of equal length).
inline int CompareCaseFolded(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int x = kCaseFolded[a[i]];
    const int y = kCaseFolded[b[i]];
    if (x != y) return x - y;
  }
  return 0;
}

}  // namespace retaillink::import

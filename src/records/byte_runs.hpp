// Scans and copies over short runs of bytes, eight bytes at a time: finding
// the first byte of a kind, copying exactly n bytes, replacing one byte
// value by another. Every function reads only bytes [0, n) of its source
// and writes only bytes [0, n) of its destination; none depends on the
// alignment of either. Plain C++ on 64-bit words, so the 32-bit build runs
// the same code as the 64-bit one.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace retaillink::records::runs {

using Word = std::uint64_t;
inline constexpr std::size_t kWordBytes = sizeof(Word);

// The byte b in every byte of a word.
constexpr Word Splat(std::uint8_t b) { return Word{b} * 0x0101010101010101u; }
inline constexpr Word kHighBits = Splat(0x80);
inline constexpr Word kLowBits = Splat(0x7F);

inline Word Load(const std::uint8_t* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
inline void Store(std::uint8_t* p, Word w) { std::memcpy(p, &w, sizeof w); }

// A mask with the high bit of every byte that is zero. Borrows can also
// mark bytes after a zero byte, never before it, so the first mark is exact.
constexpr Word ZeroBytes(Word w) { return (w - Splat(0x01)) & ~w & kHighBits; }

// The same, with no false marks at all: each byte on its own.
constexpr Word ZeroBytesExact(Word w) { return ~(((w & kLowBits) + kLowBits) | w) & kHighBits; }

// A mask with the high bit of every byte that is not printable ASCII
// (below 0x20, 0x7F, or above it). Exact for each byte: no sum carries
// into the next byte.
constexpr Word NonPrintableBytes(Word w) {
  const Word low = w & kLowBits;
  const Word below = ~(low + Splat(0x60)) & kHighBits;  // low < 0x20
  const Word erase = (low + Splat(0x01)) & kHighBits;   // low == 0x7F
  return (w & kHighBits) | below | erase;
}

// The index of the first marked byte in memory order of a non-zero mask.
inline std::size_t FirstMarked(Word mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(mask)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(mask)) / 8;
  }
}

// Bytes at and after index k of a word, in memory order (k below 8).
inline Word FromByte(std::size_t k) {
  if constexpr (std::endian::native == std::endian::little) {
    return ~Word{0} << (8 * k);
  } else {
    return ~Word{0} >> (8 * k);
  }
}

// The index of the first of p[0, n) for which mark(word) marks a byte and
// isByte(byte) holds, or n when there is none. `mark` must mark the first
// such byte of a word exactly and may mark later bytes falsely.
template <typename Mark, typename IsByte>
inline std::size_t FindFirst(const std::uint8_t* p, std::size_t n, Mark mark, IsByte isByte) {
  std::size_t i = 0;
  for (; i + kWordBytes <= n; i += kWordBytes) {
    if (const Word m = mark(Load(p + i))) return i + FirstMarked(m);
  }
  if (i == n) return n;
  if (n >= kWordBytes) {
    // The last word, overlapping bytes already scanned: those hold no mark
    // of their own and, holding none, give no false mark to later bytes.
    const std::size_t at = n - kWordBytes;
    const Word m = mark(Load(p + at)) & FromByte(i - at);
    return m ? at + FirstMarked(m) : n;
  }
  for (; i < n; ++i) {
    if (isByte(p[i])) return i;
  }
  return n;
}

inline std::size_t FindZero(const std::uint8_t* p, std::size_t n) {
  return FindFirst(p, n, ZeroBytes, [](std::uint8_t c) { return c == 0; });
}

inline std::size_t FindByte(const std::uint8_t* p, std::size_t n, std::uint8_t b) {
  const Word pattern = Splat(b);
  return FindFirst(
      p, n, [pattern](Word w) { return ZeroBytes(w ^ pattern); },
      [b](std::uint8_t c) { return c == b; });
}

inline std::size_t FindNonPrintable(const std::uint8_t* p, std::size_t n) {
  return FindFirst(p, n, NonPrintableBytes,
                   [](std::uint8_t c) { return c < 0x20 || c > 0x7E; });
}

// Copies through a local so that the copy is defined for any two buffers.
template <std::size_t N>
inline void CopyBlock(std::uint8_t* dst, const std::uint8_t* src) {
  std::array<std::uint8_t, N> block;
  std::memcpy(block.data(), src, N);
  std::memcpy(dst, block.data(), N);
}

// Copies exactly n bytes: blocks whose last one overlaps the one before.
inline void Copy(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
  if (n >= 16) {
    for (std::size_t i = 0; i + 16 < n; i += 16) CopyBlock<16>(dst + i, src + i);
    CopyBlock<16>(dst + n - 16, src + n - 16);
  } else if (n >= 8) {
    CopyBlock<8>(dst, src);
    CopyBlock<8>(dst + n - 8, src + n - 8);
  } else if (n >= 4) {
    CopyBlock<4>(dst, src);
    CopyBlock<4>(dst + n - 4, src + n - 4);
  } else if (n > 0) {
    const std::uint8_t first = src[0], middle = src[n / 2], last = src[n - 1];
    dst[0] = first;
    dst[n / 2] = middle;
    dst[n - 1] = last;
  }
}

// Copies n bytes with every byte `from` written as `to`.
inline void CopyReplacing(std::uint8_t* dst, const std::uint8_t* src, std::size_t n,
                          std::uint8_t from, std::uint8_t to) {
  const Word pattern = Splat(from);
  const Word flip = Splat(static_cast<std::uint8_t>(from ^ to));
  const auto replaced = [&](Word w) {
    // Every byte equal to `from` becomes 0xFF in the mask, every other 0x00.
    const Word equal = ZeroBytesExact(w ^ pattern) >> 7;
    return w ^ (equal * 0xFF & flip);
  };
  std::size_t i = 0;
  for (; i + kWordBytes <= n; i += kWordBytes) Store(dst + i, replaced(Load(src + i)));
  if (i == n) return;
  if (n >= kWordBytes) {
    // The last word again from the source: the overlap gets the same bytes.
    Store(dst + n - kWordBytes, replaced(Load(src + n - kWordBytes)));
    return;
  }
  for (; i < n; ++i) dst[i] = src[i] == from ? to : src[i];
}

}  // namespace retaillink::records::runs

// Eight bytes at a time in a 64-bit word, each byte on its own: the byte
// tricks that the text reader, the record codec, the goods ordering and the
// text preparation scan and fold with where no vector instructions are used
// (the 32-bit build among them). Bytes are marked by the high bit of their byte in the word;
// no sum here ever carries from one byte into the next.
//
// A leaf: every layer may include it, and it includes nothing of ours.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace retaillink::bytes {

using Word = std::uint64_t;

// The byte b in every byte of a word.
constexpr Word Splat(std::uint8_t b) { return Word{b} * 0x0101010101010101u; }
inline constexpr Word kHighBits = Splat(0x80);
inline constexpr Word kLowBits = Splat(0x7F);

// Eight bytes with byte k of memory as bits 8k to 8k + 7, whatever the
// processor's byte order.
inline Word LoadWord(const std::uint8_t* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) {
    Word swapped = 0;
    for (std::size_t k = 0; k < 8; ++k) swapped = swapped << 8 | ((w >> (8 * k)) & 0xFF);
    w = swapped;
  }
  return w;
}
inline void StoreWord(std::uint8_t* p, Word w) {
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t k = 0; k < 8; ++k) p[k] = static_cast<std::uint8_t>(w >> (8 * k));
  } else {
    std::memcpy(p, &w, sizeof w);
  }
}

// The high bit of every zero byte.
constexpr Word ZeroBytes(Word w) { return ~(((w & kLowBits) + kLowBits) | w) & kHighBits; }

// The high bit of every byte equal to b.
constexpr Word BytesEqual(Word w, std::uint8_t b) { return ZeroBytes(w ^ Splat(b)); }

// The high bit of every byte from `low` to `high`, both included (high
// below 0x80). A byte of 0x80 or above is never in.
constexpr Word BytesWithin(Word w, std::uint8_t low, std::uint8_t high) {
  const Word sevenBits = w & kLowBits;
  // 0x7F + 0x80 - low stays below 0x100: no byte carries into the next.
  const Word fromLow = sevenBits + Splat(static_cast<std::uint8_t>(0x80 - low));
  const Word pastHigh = sevenBits + Splat(static_cast<std::uint8_t>(0x7F - high));
  return fromLow & ~pastHigh & ~w & kHighBits;
}

// The high bit of every byte that is not printable ASCII (0x20 to 0x7E).
constexpr Word NonPrintableBytes(Word w) { return ~BytesWithin(w, 0x20, 0x7E) & kHighBits; }

// The high bits of a word's bytes as eight bits, byte k as bit k: each flag
// is multiplied into bit 56 + k, and no two products meet.
constexpr unsigned Gather(Word highBits) {
  return static_cast<unsigned>(((highBits >> 7) * 0x0102040810204080u) >> 56);
}
// The way back: bit k of the eight as the high bit of byte k.
constexpr Word Spread(unsigned bits) {
  // Bit k alone in byte k, then every byte that is not zero marked by its
  // high bit.
  const Word spread = (Word{bits & 0xFFu} * Splat(0x01)) & 0x8040201008040201u;
  return (((spread & kLowBits) + kLowBits) | spread) & kHighBits;
}

// The sum of a word's eight bytes.
constexpr unsigned SumBytes(Word w) {
  const Word pairs = (w & 0x00FF00FF00FF00FFu) + ((w >> 8) & 0x00FF00FF00FF00FFu);
  return static_cast<unsigned>((pairs * 0x0001000100010001u) >> 48);
}

}  // namespace retaillink::bytes

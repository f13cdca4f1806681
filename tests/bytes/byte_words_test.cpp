// The byte tricks of eight bytes in a word against byte-by-byte answers,
// for every byte value in every lane beside every other value (a carry from
// one byte into the next would show there), and the big-endian integers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "bytes/big_endian.hpp"
#include "bytes/byte_words.hpp"

namespace retaillink::testing {
namespace {

using bytes::Word;

// The word whose every byte is `around` but byte `lane`, which is `value`.
Word Lanes(std::uint8_t around, std::size_t lane, std::uint8_t value) {
  const Word cleared = bytes::Splat(around) & ~(Word{0xFF} << (8 * lane));
  return cleared | Word{value} << (8 * lane);
}

// The high bit of every byte of w for which `marked` holds.
template <class Marked>
Word Expected(Word w, Marked marked) {
  Word mask = 0;
  for (std::size_t k = 0; k < 8; ++k) {
    if (marked(static_cast<std::uint8_t>(w >> (8 * k)))) mask |= Word{0x80} << (8 * k);
  }
  return mask;
}

TEST(ByteWords, EveryByteIsMarkedOnItsOwn) {
  struct Range {
    std::uint8_t low, high;
  };
  const Range ranges[] = {{'A', 'Z'}, {'a', 'z'}, {0x20, 0x7E}, {0x00, 0x7F}, {'5', '5'}};
  for (unsigned around = 0; around < 256; ++around) {
    for (std::size_t lane = 0; lane < 8; ++lane) {
      for (unsigned value = 0; value < 256; ++value) {
        const Word w =
            Lanes(static_cast<std::uint8_t>(around), lane, static_cast<std::uint8_t>(value));
        ASSERT_EQ(bytes::ZeroBytes(w), Expected(w, [](std::uint8_t b) { return b == 0; })) << w;
        ASSERT_EQ(bytes::BytesEqual(w, 0x0D), Expected(w, [](std::uint8_t b) { return b == 0x0D; }))
            << w;
        ASSERT_EQ(bytes::NonPrintableBytes(w),
                  Expected(w, [](std::uint8_t b) { return b < 0x20 || b > 0x7E; }))
            << w;
        for (const Range r : ranges) {
          ASSERT_EQ(bytes::BytesWithin(w, r.low, r.high),
                    Expected(w, [r](std::uint8_t b) { return b >= r.low && b <= r.high; }))
              << w << " " << int{r.low};
        }
      }
    }
  }
}

TEST(ByteWords, GatherAndSpreadAreEachOthersInverse) {
  for (unsigned bits = 0; bits < 256; ++bits) {
    Word highBits = 0;  // bit k of the eight as the high bit of byte k
    for (std::size_t k = 0; k < 8; ++k) {
      if (bits >> k & 1) highBits |= Word{0x80} << (8 * k);
    }
    EXPECT_EQ(bytes::Spread(bits), highBits) << bits;
    EXPECT_EQ(bytes::Gather(highBits), bits) << bits;
  }
}

TEST(ByteWords, WordsHoldMemoryBytesLowestFirstAndSumTheirBytes) {
  const std::array<std::uint8_t, 8> memory{1, 2, 3, 4, 5, 6, 7, 0xF8};
  EXPECT_EQ(bytes::LoadWord(memory.data()), 0xF807060504030201u);
  std::array<std::uint8_t, 8> stored{};
  bytes::StoreWord(stored.data(), 0xF807060504030201u);
  EXPECT_EQ(stored, memory);

  EXPECT_EQ(bytes::SumBytes(0), 0u);
  EXPECT_EQ(bytes::SumBytes(~Word{0}), 8u * 255);
  std::mt19937_64 random(3);
  for (int i = 0; i < 1000; ++i) {
    const Word w = random();
    unsigned sum = 0;
    for (std::size_t k = 0; k < 8; ++k) sum += static_cast<unsigned>(w >> (8 * k) & 0xFF);
    ASSERT_EQ(bytes::SumBytes(w), sum) << w;
  }
}

TEST(BigEndian, IntegersAreStoredMostSignificantByteFirst) {
  std::array<std::uint8_t, 2> two{};
  bytes::StoreBigEndian16(two, 0x1234);
  EXPECT_EQ(two, (std::array<std::uint8_t, 2>{0x12, 0x34}));
  EXPECT_EQ(bytes::LoadBigEndian16(two), 0x1234);

  struct Case32 {
    std::int64_t value;  // a signed value is stored as its two's complement
    std::array<std::uint8_t, 4> bytes;
  } cases[] = {
      {0x12345678, {0x12, 0x34, 0x56, 0x78}}, {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
      {-1, {0xFF, 0xFF, 0xFF, 0xFF}},         {-2147483648LL, {0x80, 0x00, 0x00, 0x00}},
      {375, {0x00, 0x00, 0x01, 0x77}},
  };
  for (const Case32& c : cases) {
    std::array<std::uint8_t, 4> four{};
    if (c.value < 0)
      bytes::StoreBigEndian32(four, static_cast<std::int32_t>(c.value));
    else
      bytes::StoreBigEndian32(four, static_cast<std::uint32_t>(c.value));
    EXPECT_EQ(four, c.bytes) << c.value;
    EXPECT_EQ(bytes::LoadBigEndian32(four), static_cast<std::uint32_t>(c.value)) << c.value;
  }

  std::array<std::uint8_t, 8> eight{};
  bytes::StoreBigEndian64(eight, 0x0102030405060708u);
  EXPECT_EQ(eight, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(bytes::LoadBigEndian64(eight), 0x0102030405060708u);
}

}  // namespace
}  // namespace retaillink::testing

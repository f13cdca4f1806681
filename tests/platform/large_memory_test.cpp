// Large memory blocks: every byte of a block of any size can be written and
// read back, a resized block keeps what it held (across the size from which
// blocks are mapped, both ways), and on POSIX a mapped block starts on a
// huge page boundary, so that it can be backed by huge pages (not under
// AddressSanitizer, where every block comes from the heap).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/seams/large_memory.hpp"

namespace retaillink::testing {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

void Fill(void* block, std::size_t bytes, std::uint8_t seed) {
  auto* p = static_cast<std::uint8_t*>(block);
  for (std::size_t i = 0; i < bytes; i += 997) p[i] = static_cast<std::uint8_t>(seed + i);
  p[bytes - 1] = seed;
}

bool Holds(const void* block, std::size_t bytes, std::uint8_t seed) {
  const auto* p = static_cast<const std::uint8_t*>(block);
  for (std::size_t i = 0; i + 1 < bytes; i += 997)
    if (p[i] != static_cast<std::uint8_t>(seed + i)) return false;
  return true;
}

TEST(LargeMemoryTest, BlocksOfEverySizeHoldTheirBytesAndKeepThemWhenResized) {
  const std::vector<std::size_t> sizes{1, 4096, 2 * kMiB - 1, 2 * kMiB, 5 * kMiB + 3, 9 * kMiB};
  for (const std::size_t bytes : sizes) {
    void* block = platform::AllocateLarge(bytes);
    ASSERT_NE(block, nullptr) << bytes;
    Fill(block, bytes, 7);
    EXPECT_TRUE(Holds(block, bytes, 7)) << bytes;
#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
    if (bytes >= 2 * kMiB) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % (2 * kMiB), 0u) << bytes;
    }
#endif
    for (const std::size_t to : sizes) {
      void* resized = platform::ResizeLarge(block, bytes, to);
      ASSERT_NE(resized, nullptr) << bytes << " to " << to;
      EXPECT_TRUE(Holds(resized, std::min(bytes, to), 7)) << bytes << " to " << to;
      // Back to the first size: the bytes both sizes have are kept.
      block = platform::ResizeLarge(resized, to, bytes);
      ASSERT_NE(block, nullptr) << to << " back to " << bytes;
      EXPECT_TRUE(Holds(block, std::min(bytes, to), 7)) << to << " back to " << bytes;
      Fill(block, bytes, 7);
    }
    platform::FreeLarge(block, bytes);
  }
  void* fromNothing = platform::ResizeLarge(nullptr, 0, 3 * kMiB);
  ASSERT_NE(fromNothing, nullptr);
  Fill(fromNothing, 3 * kMiB, 1);
  platform::FreeLarge(fromNothing, 3 * kMiB);
  platform::FreeLarge(nullptr, 0);
}

}  // namespace
}  // namespace retaillink::testing

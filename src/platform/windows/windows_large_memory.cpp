// Large blocks on Windows: the C library's heap. Large pages there need a
// privilege that host applications do not hold.
#include <cstdlib>

#include "platform/seams/large_memory.hpp"

namespace retaillink::platform {

void* AllocateLarge(std::size_t bytes) noexcept { return std::malloc(bytes == 0 ? 1 : bytes); }

void* ResizeLarge(void* block, std::size_t, std::size_t bytes) noexcept {
  return std::realloc(block, bytes == 0 ? 1 : bytes);
}

void FreeLarge(void* block, std::size_t) noexcept { std::free(block); }

}  // namespace retaillink::platform

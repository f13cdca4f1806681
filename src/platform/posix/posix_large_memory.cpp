// Large blocks on POSIX systems: from 2 MiB on, private anonymous mappings
// aligned to 2 MiB and marked for huge pages (a hint the system may ignore:
// the memory is the same either way); below, the C library's heap.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/seams/large_memory.hpp"

namespace retaillink::platform {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Under AddressSanitizer every block comes from the heap, whose bounds it
// checks; it knows nothing of a mapping's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapLargeBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMapLargeBlocks = false;
#else
constexpr bool kMapLargeBlocks = true;
#endif
#else
constexpr bool kMapLargeBlocks = true;
#endif

bool Mapped(std::size_t bytes) { return kMapLargeBlocks && bytes >= kHugePage; }

// The length of the mapping a block of this size has.
std::size_t MappedLength(std::size_t bytes) {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

void* Map(std::size_t bytes) {
  const std::size_t length = MappedLength(bytes);
  if (length < bytes || length + kHugePage < length) return nullptr;
  // One huge page more than asked, so that an aligned start lies within;
  // the rest before and after is given back at once.
  void* mapped = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
  if (aligned > start) ::munmap(mapped, aligned - start);
  const std::uintptr_t after = start + length + kHugePage - (aligned + length);
  if (after > 0) ::munmap(reinterpret_cast<void*>(aligned + length), after);
#if defined(MADV_HUGEPAGE)
  (void)::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

void* AllocateLarge(std::size_t bytes) noexcept {
  if (bytes == 0) bytes = 1;
  return Mapped(bytes) ? Map(bytes) : std::malloc(bytes);
}

void* ResizeLarge(void* block, std::size_t oldBytes, std::size_t bytes) noexcept {
  if (block == nullptr) return AllocateLarge(bytes);
  if (bytes == 0) bytes = 1;
  if (!Mapped(oldBytes) && !Mapped(bytes)) return std::realloc(block, bytes);
#if defined(MREMAP_MAYMOVE)
  if (Mapped(oldBytes) && Mapped(bytes)) {
    // The pages move, they are not copied.
    void* moved = ::mremap(block, MappedLength(oldBytes), MappedLength(bytes), MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE)
    (void)::madvise(moved, MappedLength(bytes), MADV_HUGEPAGE);
#endif
    return moved;
  }
#endif
  void* grown = AllocateLarge(bytes);
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, block, oldBytes < bytes ? oldBytes : bytes);
  FreeLarge(block, oldBytes);
  return grown;
}

void FreeLarge(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes == 0) bytes = 1;
  if (Mapped(bytes)) {
    ::munmap(block, MappedLength(bytes));
  } else {
    std::free(block);
  }
}

}  // namespace retaillink::platform

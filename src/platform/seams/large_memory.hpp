// Memory for the large tables an import fills once, front to back: the
// blocks of its device files, its lot records, its index entries. Where the
// system offers it, a block of a few megabytes or more is backed by huge
// pages, so that filling it takes one page fault where small pages take
// 512; a smaller block comes from the C library's heap.
//
// The one platform service the core calls rather than receives: each
// system defines these functions (posix/posix_large_memory.cpp,
// windows/windows_large_memory.cpp), and whatever links the core links
// that definition too.
#pragma once

#include <cstddef>

namespace retaillink::platform {

// A block of `bytes` bytes (1 or more), its content undefined; nullptr when
// there is no room.
void* AllocateLarge(std::size_t bytes) noexcept;

// The block made `bytes` long, its first bytes as they were (as many as
// both sizes have); it may move. nullptr when there is no room: the block
// stays as it was. A null block is allocated.
void* ResizeLarge(void* block, std::size_t oldBytes, std::size_t bytes) noexcept;

// Gives back a block of AllocateLarge or ResizeLarge, with the size it was
// last given. A null block is nothing.
void FreeLarge(void* block, std::size_t bytes) noexcept;

}  // namespace retaillink::platform

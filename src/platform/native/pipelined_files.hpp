// Native files that keep their system calls off the caller's thread. A large
// text file is read ahead on a thread of its own, in the same 4096-byte
// reads the caller would have made, into a bounded ring that the caller's
// reads take their bytes from; a large device file is written behind: each
// write is copied into one of a few buffers, and a thread of its own writes
// them to the file in order. What the caller sees is what the plain file
// gives: the same bytes, the same end, the same failures, reported by the
// call that reaches them. Small files keep the plain file, on the caller's
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/seams/file_system.hpp"

namespace retaillink::platform {

// Files of at most this many bytes are read and written on the caller's
// thread: a thread pays off only for large files.
inline constexpr std::uint64_t kPipelineThreshold = std::uint64_t{1} << 20;

// A file read ahead is read in pieces of this size, at most this many ahead
// of the caller.
inline constexpr std::size_t kReadAheadPiece = 4096;
inline constexpr std::size_t kReadAheadPieces = 64;

// A file written behind gathers its writes into buffers of this size, and
// has at most this many of them queued for its thread.
inline constexpr std::size_t kWriteBehindBuffers = 4;
inline constexpr std::size_t kWriteBehindPiece = std::size_t{256} * 1024;

// Starts the thread a file works on; throws, as std::thread does, when no
// thread can be started. The file then stays on the caller's thread.
using ThreadStarter = std::thread (*)(std::function<void()> work);
std::thread StartThread(std::function<void()> work);

// The file as it is when `size` (its length at opening) is at most
// kPipelineThreshold; otherwise a file that reads it ahead once the first
// Read comes. The file is never read past `size` ahead of the caller; the
// caller's reads past that go to the file directly. The inner file's Size
// may be asked while its Read runs on the thread, never at the same time.
std::unique_ptr<InputFile> ReadAhead(std::unique_ptr<InputFile> file, std::uint64_t size,
                                     ThreadStarter start = StartThread);

// A file that is written directly until kPipelineThreshold bytes have been
// written to it, and behind from there on. The inner file is used by one
// thread at a time.
std::unique_ptr<OutputFile> WriteBehind(std::unique_ptr<OutputFile> file,
                                        ThreadStarter start = StartThread);

}  // namespace retaillink::platform

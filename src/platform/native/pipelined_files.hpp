// Native files that keep their system calls off the caller's thread. A large
// text file is read ahead by a job, in the same reads the caller would have
// made, into a bounded pipe that the caller's reads take their bytes from; a
// large device file is written behind: each write is queued in the pipe and
// a job writes the pieces to the file in order. What the caller sees is what
// the plain file gives: the same bytes, the same end, the same failures,
// reported by the call that reaches them. Small files, and every file where
// the workers have no thread, keep the plain file, on the caller's thread.
// The sizes and thresholds are those of the workers' import concurrency
// (platform/seams/import_concurrency.hpp).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/seams/file_system.hpp"
#include "platform/seams/workers.hpp"

namespace retaillink::platform {

// The file as it is when `size` (its length at opening) is at most the
// pipeline threshold; otherwise a file that reads it ahead once the first
// Read comes, where the workers have a thread for it then. The file is never
// read past `size` ahead of the caller; the caller's reads past that go to
// the file directly. The inner file's Size may be asked while its Read runs
// on the job, never at the same time.
std::unique_ptr<InputFile> ReadAhead(std::unique_ptr<InputFile> file, std::uint64_t size,
                                     Workers& workers);

// A file that is written directly until the pipeline threshold has been
// written to it, and behind from there on, where the workers have a thread
// for it then. The inner file is used by one thread at a time.
std::unique_ptr<OutputFile> WriteBehind(std::unique_ptr<OutputFile> file, Workers& workers);

}  // namespace retaillink::platform

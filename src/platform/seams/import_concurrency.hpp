// When an import's work goes beside the caller, and how much each layer of
// its files holds: every size threshold that starts a job and every buffer
// of the file path, decided here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace retaillink::platform {

// The thresholds that start the jobs of an import (on the thread workers;
// the inline workers start none). Below them the work stays on the caller's
// thread, where it is over before a thread would have started.
struct ImportConcurrency {
  // A text file longer than this is read ahead by a job; a device file is
  // written behind by a job once this much has been written to it.
  std::uint64_t pipelineBytes = std::uint64_t{1} << 20;
  // An index of at least this many entries is sorted by a job while the
  // import writes its other files ...
  std::size_t sortAsideEntries = std::size_t{1} << 14;
  // ... and one of at least this many in two halves at once.
  std::size_t sortHalvesEntries = std::size_t{1} << 16;
};

// A text file is read in reads of this size, by the import's text reader
// (its chunk) and by the job that reads it ahead, at most this many ahead.
inline constexpr std::size_t kReadAheadPiece = 4096;
inline constexpr std::size_t kReadAheadPieces = 64;

// A device file reaches its file in writes of this size, gathered by the
// import (the last one shorter, a large block written whole): the one
// buffer that gathers on the file path. One written behind has at most this
// many of them queued for its job.
inline constexpr std::size_t kWritePiece = std::size_t{256} * 1024;
inline constexpr std::size_t kWriteBehindPieces = 4;

// Every this many bytes written, a native device file asks the system to
// start writing them to the disk, so that the flush before the file takes
// its name finds little left to do.
inline constexpr std::uint64_t kWritebackStep = std::uint64_t{4} << 20;

}  // namespace retaillink::platform

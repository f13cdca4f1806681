// The result codes that every import shares: 0 or more is the line count.
#pragma once

#include <cstdint>
#include <limits>

namespace retaillink::import {

enum ImportResult : int {
  kTextNotOpened = -1,    // the text file cannot be opened, or reading it failed
  kStaleNotDeleted = -2,  // a device file of the same name exists and cannot be deleted
  kDeviceFileFailed = -3, // a device file cannot be created or written
  kDeviceNotOpened = -4,  // the device cannot be (re)opened
  kAnnounceFailed = -5,   // DownloadCMD failed for a device file
  kTransferFailed = -6,   // Transferfile failed for a device file
};

// The line count an import returns: the lines ended by a carriage return,
// less the header line when there is one, never below 0. Counts beyond the
// int range (only possible for text files of 4 GiB or more) are given as the
// largest int.
inline int LineCountResult(std::uint64_t lines, bool header) {
  if (header && lines > 0) --lines;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
  return lines > kMax ? std::numeric_limits<int>::max() : static_cast<int>(lines);
}

}  // namespace retaillink::import

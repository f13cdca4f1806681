// The result codes that every import shares: 0 or more is the line count.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "link/result_codes.hpp"

namespace retaillink::import {

enum ImportResult : int {
  kTextNotOpened = -1,
  kStaleNotDeleted = -2,
  kDeviceFileFailed = -3,
  kDeviceNotOpened = -4,
  kAnnounceFailed = -5,
  kTransferFailed = -6,
};
inline constexpr std::string_view kLineCountWords =
    "the number of lines read (the header excluded)";
inline constexpr link::CodeTable<ImportResult, 6> kImportResults{{
    {kTextNotOpened,
     "the path is empty, or the text file cannot be opened or read (nothing "
     "is downloaded)"},
    {kStaleNotDeleted,
     "a device file of the same name exists and cannot be deleted (a "
     "directory never is); the text file is not opened"},
    {kDeviceFileFailed, "a device file cannot be created or written (nothing is downloaded)"},
    {kDeviceNotOpened,
     "the device cannot be opened (not exactly one attached, or the open "
     "failed); the device files have been written"},
    {kAnnounceFailed,
     "a device file could not be announced (it cannot be opened, or the "
     "device did not take a command report): it and the files after it are "
     "not sent"},
    {kTransferFailed,
     "a device file could not be sent (a read error, or the device did not "
     "take a report): the device may hold a part of it; the files after it "
     "are not sent"},
}};
static_assert(link::EachCodeOnce(kImportResults));

constexpr std::string_view Meaning(ImportResult code) {
  return link::WordsOf(kImportResults, code);
}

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

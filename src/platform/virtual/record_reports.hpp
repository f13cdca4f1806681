// A record as the device sends it: one input report, or a first report and
// continuations. Report id 1; byte 1 counts the bytes the report carries
// from byte 2 on. A report with byte 1 of 59 and 0xF0 in byte 60 is
// followed by another: the marker counts in byte 1 and the next report's
// payload is written over it, so each report that is followed carries 58
// record bytes and the last at most 59.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace retaillink::platform {

inline constexpr std::uint8_t kContinuationMarker = 0xF0;
// The most that any listener reads: ListenerPOS, with 30 continuations.
inline constexpr std::size_t kMaxContinuations = 30;
// The longest record that any listener reads: 58 bytes in each report
// that another follows, at most 59 in the last.
inline constexpr std::size_t kLongestRecord = 58 * kMaxContinuations + 59;
// The first three listeners read one continuation.
inline constexpr std::size_t kMaxReportsOfEveryListener = 2;

// The input reports of record (its bytes from buffer byte 2 on), each
// reportLength bytes long, zero-padded; empty when the record is empty or
// longer than any listener reads.
std::vector<std::vector<std::uint8_t>> InputReportsOf(std::span<const std::uint8_t> record,
                                                      std::size_t reportLength);

}  // namespace retaillink::platform

// The length of an input report, read from the device's HID report
// descriptor, as the Windows HID stack gives it in a device's capabilities.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace retaillink::platform {

// What a device's report descriptor says of its input report `reportId`.
struct InputReportInfo {
  // The descriptor reads whole: no item cut short by its end, no report id
  // 0, no Pop without its Push.
  bool wellFormed = false;
  // The report's length in bytes, the report id byte included: the bits of
  // every Input item that the descriptor gives that report, rounded up to
  // whole bytes, plus one. Nothing when the descriptor is not well formed,
  // uses no report ids, or gives the report no Input item.
  std::optional<std::uint32_t> length;
};
// Reads nothing outside the descriptor.
InputReportInfo DescribeInputReport(std::span<const std::uint8_t> descriptor,
                                    std::uint8_t reportId);

// The length of DescribeInputReport.
std::optional<std::uint32_t> InputReportLength(std::span<const std::uint8_t> descriptor,
                                               std::uint8_t reportId);

}  // namespace retaillink::platform

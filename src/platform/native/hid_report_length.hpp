// The length of an input report, read from the device's HID report
// descriptor, as the Windows HID stack gives it in a device's capabilities.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace retaillink::platform {

// The length in bytes of input report `reportId` of a device with this
// report descriptor, the report id byte included: the bits of every Input
// item that the descriptor gives that report, rounded up to whole bytes,
// plus one. Nothing when the descriptor gives the report no Input item,
// uses no report ids, or is malformed (an item cut short by the end of the
// descriptor, report id 0, a Pop without its Push). Reads nothing outside
// the descriptor.
std::optional<std::uint32_t> InputReportLength(std::span<const std::uint8_t> descriptor,
                                               std::uint8_t reportId);

}  // namespace retaillink::platform

// The device seam: what the library asks of a HID device object.
#pragma once

#include <cstddef>
#include <cstdint>

namespace retaillink::platform {

// The device: vendor and product id, one device index (0) always used.
inline constexpr std::uint16_t kVendorId = 0x10C4;
inline constexpr std::uint16_t kProductId = 0x8258;

// Reports, report id in byte 0. Every output report the library makes is
// 61 bytes: a command
// report (id 4) or a data report (id 2), whose byte 1 counts the payload
// that follows, at most 59 bytes. Input reports from the device carry id 1.
inline constexpr std::size_t kReportSize = 61;
inline constexpr std::uint8_t kInputReportId = 1;
inline constexpr std::uint8_t kDataReportId = 2;
inline constexpr std::uint8_t kCommandReportId = 4;
inline constexpr std::size_t kMaxPayload = kReportSize - 2;

// The input report length that GetInputReportBufferLength gives lies in
// this range: the readers use bytes 0 to 60 of a report and read follow-on
// reports into work buffers of 100 bytes. Both native backends give the open
// device's own input report length, held to the range: the Windows backend
// from the device's capabilities, the Linux backend (hidapi) from the
// device's report descriptor in sysfs, read once per open, the length of
// input report 1 as the Windows HID stack counts it. Each answers 61 while
// no device is open, and the Linux backend also when the descriptor cannot
// be read. Both refuse to open a device whose descriptor gives no input
// report 1 (kHidNoInputReport).
inline constexpr std::uint16_t kMinInputReportLength = 61;
inline constexpr std::uint16_t kMaxInputReportLength = 100;

// Status bytes: 0 means success; any other value means the operation failed.
inline constexpr std::uint8_t kHidSuccess = 0;
inline constexpr std::uint8_t kHidFailure = 1;
// Open only: the device's report descriptor gives no input report 1, in
// which the device sends its records, so it is not opened.
inline constexpr std::uint8_t kHidNoInputReport = 2;

class CHIDDevice {
 public:
  virtual ~CHIDDevice() = default;

  // Number of attached devices carrying these vendor and product ids.
  virtual std::uint32_t GetNumHidDevices(std::uint16_t vendorId, std::uint16_t productId) = 0;

  // Opens the device with this index among those counted; 0 = opened.
  virtual std::uint8_t Open(std::uint32_t deviceIndex, std::uint16_t vendorId,
                            std::uint16_t productId, std::uint16_t numInputBuffers) = 0;
  virtual bool IsOpened() = 0;
  // 0 when the device was open and is now closed.
  virtual std::uint8_t Close() = 0;

  // Length of one input report, kMinInputReportLength to kMaxInputReportLength.
  virtual std::uint16_t GetInputReportBufferLength() = 0;

  // Reads one input report into buffer (bufferSize bytes at most); 0 = read.
  virtual std::uint8_t GetInputReport_Interrupt(std::uint8_t* buffer, std::uint32_t bufferSize,
                                                std::uint16_t numReports,
                                                std::uint32_t* bytesReturned) = 0;

  // Sends one output report; 0 when the device took it. Any other status
  // (a device that is not open, was unplugged or did not take the report
  // within the write time-out) ends the sending function that sent it.
  virtual std::uint8_t SetOutputReport_Interrupt(const std::uint8_t* buffer,
                                                 std::uint32_t length) = 0;
};

}  // namespace retaillink::platform

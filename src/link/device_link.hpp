// The device link: reports, connection, command reports and file transfer.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/clock.hpp"
#include "platform/file_system.hpp"
#include "platform/hid_device.hpp"
#include "platform/message_pump.hpp"

namespace retaillink::link {

inline constexpr std::uint16_t kVendorId = 0x10C4;
inline constexpr std::uint16_t kProductId = 0x8258;

inline constexpr std::size_t kReportSize = 61;
inline constexpr std::uint8_t kCommandReportId = 4;
inline constexpr std::uint8_t kDataReportId = 2;
inline constexpr std::uint8_t kInputReportId = 1;
inline constexpr std::size_t kMaxPayload = 59;  // payload room of a data report

inline constexpr std::uint32_t kCommandPauseMs = 200;
inline constexpr std::uint32_t kChunkPauseMs = 100;
inline constexpr std::size_t kFileChunk = 4096;

// Fixed command codes.
enum CommandCode : std::int32_t {
  kItemDownload = 1,
  kFireDownload = 2,
  kItemUpload = 3,
  kIndexDownload = 4,
  kLotDownload = 5,
  kBillDownload = 6,
  kMachineDownload = 7,
  kCompanyDownload = 8,
  kBillDataDownload = 9,
};

using Report = std::array<std::uint8_t, kReportSize>;

// What the link works with; the exports bind these to the platform's
// backends, tests to fakes.
struct LinkServices {
  platform::CHIDDevice& device;
  platform::Clock& clock;
  platform::MessagePump& pump;
  platform::FileSystem& files;
};

// Report id 4, the code's low byte, the length big-endian, zeros after.
Report CommandReport(std::int32_t code, std::uint32_t length);
// Report id 2, n = payload size (1 to 59), the payload, zeros after.
Report DataReport(std::span<const std::uint8_t> payload);

// 0 open; -2 not exactly one device attached; -1 the open failed.
int AttemptConnection(platform::CHIDDevice& device);
// The status byte of Close.
int USB_Close(platform::CHIDDevice& device);

// One command report; -2 (nothing sent) for length 0.
int DownloadDATA(const LinkServices& link, std::int32_t length, std::int32_t code);
// Announces a file by its length, three times; -1 cannot open, -2 empty.
int DownloadCMD(const LinkServices& link, const char* path, std::int32_t code);
// The upload command (length 0), three times; always 0.
int UploadCMD(const LinkServices& link, std::int32_t code);

// Sends a block as data reports of at most 59 bytes, back to back.
void TransmitToDevice(platform::CHIDDevice& device, std::span<const std::uint8_t> block);
// Sends a whole file in 4096-byte chunks, 100 ms after each.
// 0 sent; -1 read error; -2 empty path; -3 cannot open.
int Transferfile(const LinkServices& link, const char* path);

}  // namespace retaillink::link

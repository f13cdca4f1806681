// The device link: reports, connection, command reports, file transfer,
// inbound records with their acknowledgements, frame checks and control codes.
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

// ---- Inbound records ------------------------------------------------------
//
// A record arrives as one input report (report id 1, L record bytes from
// byte 2 on), or as a first report followed by continuations when byte 1 of
// a report is 59 or more and its byte 60 is the continuation marker. The
// first report lands in the caller's buffer at byte 0; a continuation's
// payload lands from byte 60 on, over the marker; under ListenerPOS each
// further one lands over the marker that ended the previous one.

// Room a caller's buffer must have: the first report (at most 100 bytes)
// and one payload of 59 bytes from byte 60 on.
inline constexpr std::size_t kListenerBufferSize = 119;
// ListenerPOS: 60 bytes plus 58 for each of up to 29 full continuations
// plus 59 for the last.
inline constexpr std::size_t kListenerPOSBufferSize = 1801;

inline constexpr std::size_t kMinInputReportLength = 61;
// Continuations are read into a work buffer of this size, which bounds the
// input report length as well.
inline constexpr std::size_t kMaxInputReportLength = 100;
inline constexpr std::size_t kMarkerIndex = 60;
inline constexpr std::uint8_t kContinuationMarker = 0xF0;
inline constexpr int kContinuationReads = 10;  // ListenerUSBCMD, Listener2, Listener3t
inline constexpr int kListenerPOSReads = 30;   // in all, for every continuation
inline constexpr std::uint32_t kListener2PauseMs = 1;

// Whether another report of the same record follows this one (at least 61
// bytes): byte 1 is 59 or more, not 58, and byte 60 is the marker.
bool ContinuationFollows(std::span<const std::uint8_t> report);

// Each listener reads one record into buffer and returns its length: 2 plus
// byte 1 of the first report plus the payload length of every continuation
// (the markers count in it). -1 when the first read fails, its report id is
// not 1, the continuation does not come within the reads allowed, or buffer
// is null; nothing is acknowledged then.
//
// buffer holds at least kListenerBufferSize bytes.
// No acknowledgement.
int ListenerUSBCMD(platform::CHIDDevice& device, std::uint8_t* buffer);
// Sleeps 1 ms, then acknowledges with buffer bytes 2, 3, 11 and 12.
int Listener2(platform::CHIDDevice& device, platform::Clock& clock, std::uint8_t* buffer);
// Acknowledges with buffer bytes 2, 3, 30 and 31.
int Listener3t(platform::CHIDDevice& device, std::uint8_t* buffer);
// Any number of continuations within 30 reads in all; buffer holds at least
// kListenerPOSBufferSize bytes. Acknowledges with buffer bytes 2, 3,
// position and position + 1; position is the caller's and is not checked.
int ListenerPOS(platform::CHIDDevice& device, std::uint8_t* buffer, std::int32_t position);

// ---- Frame checks and control codes ---------------------------------------

inline constexpr int kFrameNotRecognised = 0xF5;
inline constexpr int kFrameWrongSum = 0xFE;

inline constexpr std::array<std::uint8_t, 3> kOpenCode{0xFD, 0xFC, 0xFF};
inline constexpr std::array<std::uint8_t, 3> kCloseCode{0xFD, 0xFC, 0x00};

// The kind of a received frame and, for a data frame, whether its sum is
// right: 245 not a frame; 131 an 03 frame; 19 a 93 frame; the control value
// (255, 0, 1 to 4) of a control frame; the data kind with bit 6 inverted
// (65 to 68, 81 to 84) for a data frame with a good sum; 254 for a wrong sum,
// also when the sum bytes do not lie inside the frame.
int CheckData(std::span<const std::uint8_t> frame);

// The plain 16-bit sum of a data frame's summed range.
std::uint16_t FrameSum(std::span<const std::uint8_t> range);

// FD FC FF and FD FC 00.
void GetOpenCode(std::span<std::uint8_t, 3> code);
void GetCloseCode(std::span<std::uint8_t, 3> code);

}  // namespace retaillink::link

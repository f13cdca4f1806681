// The device link: reports, connection, command reports, file transfer,
// inbound records with their acknowledgements, frame checks and control codes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "link/link_watch.hpp"
#include "link/result_codes.hpp"
#include "platform/seams/clock.hpp"
#include "platform/seams/file_system.hpp"
#include "platform/seams/hid_device.hpp"
#include "platform/seams/message_pump.hpp"
#include "platform/seams/workers.hpp"

namespace retaillink::link {

// The device's ids and the report sizes are those of the device seam.
using platform::kCommandReportId;
using platform::kDataReportId;
using platform::kInputReportId;
using platform::kMaxInputReportLength;
using platform::kMaxPayload;
using platform::kMinInputReportLength;
using platform::kProductId;
using platform::kReportSize;
using platform::kVendorId;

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
// backends, tests to fakes. A caller that follows the reports or may stop
// the call gives a watch (see WatchedLink); the exports give none.
struct LinkServices {
  platform::CHIDDevice& device;
  platform::Clock& clock;
  // Where an import's work may go beside the caller (the index sort); the
  // inline workers keep all of it on the caller's thread.
  platform::Workers& workers;
  platform::MessagePump& pump;
  platform::FileSystem& files;
  LinkWatch* watch = nullptr;
};

// The services of a call that the caller watches: the watch counts the
// reports, and every pump point is a stop point as well as every report.
class WatchedLink {
 public:
  WatchedLink(const LinkServices& link, LinkWatch& watch)
      : pump_(link.pump, watch), services_{link.device, link.clock, link.workers,
                                           pump_,       link.files, &watch} {}
  WatchedLink(const WatchedLink&) = delete;
  WatchedLink& operator=(const WatchedLink&) = delete;

  const LinkServices& Services() const { return services_; }

 private:
  StoppingPump pump_;
  LinkServices services_;
};

// Report id 4, the code's low byte, the length big-endian, zeros after.
Report CommandReport(std::int32_t code, std::uint32_t length);
// Report id 2, n = payload size (1 to 59), the payload, zeros after.
Report DataReport(std::span<const std::uint8_t> payload);

// Closes the device if open, then opens it; a failed attempt leaves it
// closed. openStatus, when given, receives the status byte of the open
// (which says why it failed), or 0 when no open was tried.
ConnectionResult AttemptConnection(platform::CHIDDevice& device,
                                   std::uint8_t* openStatus = nullptr);
// The status byte of Close.
std::uint8_t USB_Close(platform::CHIDDevice& device);

// Every sending function sends its reports one by one and asks the device
// for each whether it took it. The first report that the device does not
// take (a device that is unplugged, closed or does not read) ends the
// function at once: nothing more is sent, no pause follows, and the function
// returns its family's code for it. The reports before it stay sent.

// One command report; nothing is sent for length 0.
DownloadDataResult DownloadDATA(const LinkServices& link, std::int32_t length, std::int32_t code);
// Announces a file by its length, three times; the file is not read.
DownloadCmdResult DownloadCMD(const LinkServices& link, const char* path, std::int32_t code);
// The upload command (length 0), three times.
UploadResult UploadCMD(const LinkServices& link, std::int32_t code);

// Sends a block as data reports of at most 59 bytes, back to back. watch,
// when given, counts them and may stop the block between two reports.
TransmitResult TransmitToDevice(platform::CHIDDevice& device, std::span<const std::uint8_t> block,
                                LinkWatch* watch = nullptr);
// Sends a whole file in 4096-byte chunks, 100 ms after each.
TransferResult Transferfile(const LinkServices& link, const char* path);

// The data reports that carry a block of that many bytes (59 bytes each,
// the last one shorter), and those that carry a file of that length, cut
// into 4096-byte chunks that are each a block of their own.
std::uint64_t BlockReports(std::uint64_t bytes);
std::uint64_t FileReports(std::uint64_t bytes);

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

// Continuations are read into a work buffer of kMaxInputReportLength bytes,
// which bounds the input report length as well.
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
// (the markers count in it). kNoRecord when the first read fails, its report
// id is not 1, the continuation does not come within the reads allowed, or
// buffer is null; nothing is acknowledged then. A record whose
// acknowledgement the device does not take is still returned: the device
// sends a record it did not see acknowledged again.
//
// watch, when given, counts the acknowledgement and is asked for a stop
// before every read (a record stopped between its reports is not
// acknowledged, so the device sends it again); never between a record's
// last read and its acknowledgement.
//
// buffer holds at least kListenerBufferSize bytes.
// No acknowledgement.
int ListenerUSBCMD(platform::CHIDDevice& device, std::uint8_t* buffer, LinkWatch* watch = nullptr);
// Sleeps 1 ms, then acknowledges with buffer bytes 2, 3, 11 and 12.
int Listener2(platform::CHIDDevice& device, platform::Clock& clock, std::uint8_t* buffer,
              LinkWatch* watch = nullptr);
// Acknowledges with buffer bytes 2, 3, 30 and 31.
int Listener3t(platform::CHIDDevice& device, std::uint8_t* buffer, LinkWatch* watch = nullptr);
// Any number of continuations within 30 reads in all; buffer holds at least
// kListenerPOSBufferSize bytes. Acknowledges with buffer bytes 2, 3,
// position and position + 1; position is the caller's and is not checked.
int ListenerPOS(platform::CHIDDevice& device, std::uint8_t* buffer, std::int32_t position,
                LinkWatch* watch = nullptr);

// ---- Frame checks and control codes ---------------------------------------

inline constexpr std::array<std::uint8_t, 3> kOpenCode{0xFD, 0xFC, 0xFF};
inline constexpr std::array<std::uint8_t, 3> kCloseCode{0xFD, 0xFC, 0x00};

// The kind of a received frame and, for a data frame, whether its sum is
// right; a frame whose sum bytes do not lie inside it has a wrong sum.
FrameKind CheckData(std::span<const std::uint8_t> frame);

// The plain 16-bit sum of a data frame's summed range.
std::uint16_t FrameSum(std::span<const std::uint8_t> range);

// FD FC FF and FD FC 00.
void GetOpenCode(std::span<std::uint8_t, 3> code);
void GetCloseCode(std::span<std::uint8_t, 3> code);

}  // namespace retaillink::link

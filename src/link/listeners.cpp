#include <algorithm>
#include <array>
#include <cstddef>

#include "link/device_link.hpp"
#include "link/report_sending.hpp"

namespace retaillink::link {
namespace {

using WorkBuffer = std::array<std::uint8_t, kMaxInputReportLength>;

// Every read is made with the length the device gives for one input report.
// Devices give 61 to 100; a backend that says otherwise is held to that
// range, so no read can run past the work buffer or the caller's buffer.
std::uint32_t InputReportLength(platform::CHIDDevice& device) {
  return static_cast<std::uint32_t>(std::clamp<std::size_t>(
      device.GetInputReportBufferLength(), kMinInputReportLength, kMaxInputReportLength));
}

// Before every read, the caller may stop the listener (the record is then
// not acknowledged, and the device sends it again).
bool ReadReport(platform::CHIDDevice& device, std::span<std::uint8_t> into, LinkWatch* watch) {
  if (watch) watch->StopPoint();
  std::uint32_t got = 0;  // the byte count says nothing the status does not
  return device.GetInputReport_Interrupt(into.data(), static_cast<std::uint32_t>(into.size()), 1,
                                         &got) == platform::kHidSuccess;
}

// The first report goes to byte 0 of the record; its length (2 + L), or
// kNoRecord when the read fails or the report is not an input report.
int ReadFirstReport(platform::CHIDDevice& device, std::span<std::uint8_t> record,
                    std::uint32_t reportLength, LinkWatch* watch) {
  if (!ReadReport(device, record.first(reportLength), watch)) return kNoRecord;
  if (record[0] != kInputReportId) return kNoRecord;
  return record[1] + 2;
}

// A continuation is read into the work buffer, cleared first so that a
// short report leaves no bytes of the one before.
bool ReadContinuation(platform::CHIDDevice& device, std::uint32_t reportLength, WorkBuffer& work,
                      LinkWatch* watch) {
  work.fill(0);
  return ReadReport(device, std::span(work).first(reportLength), watch);
}

// Writes the continuation's payload into the record at `at` and returns its
// length. A report holds at most 59 payload bytes, so a larger byte 1 is
// taken as 59.
std::size_t PlacePayload(const WorkBuffer& work, std::span<std::uint8_t> record, std::size_t at) {
  const std::size_t n = std::min<std::size_t>(work[1], kMaxPayload);
  // Every walk keeps at + n within the record; the bound is checked here so
  // that no sequence of reports can make it otherwise.
  const std::size_t room = at < record.size() ? record.size() - at : 0;
  std::copy_n(work.begin() + 2, std::min(n, room),
              record.begin() + static_cast<std::ptrdiff_t>(at));
  return n;
}

// The record of ListenerUSBCMD, Listener2 and Listener3t: the first report
// and at most one continuation, which may take 10 reads to come. What the
// continuation says about further reports is not looked at.
int ReadRecord(platform::CHIDDevice& device, std::span<std::uint8_t, kListenerBufferSize> record,
               LinkWatch* watch) {
  const std::uint32_t reportLength = InputReportLength(device);
  const int length = ReadFirstReport(device, record, reportLength, watch);
  if (length < 0 || !ContinuationFollows(record)) return length;
  WorkBuffer work;
  for (int read = 0; read < kContinuationReads; ++read) {
    if (ReadContinuation(device, reportLength, work, watch)) {
      return length + static_cast<int>(PlacePayload(work, record, kMarkerIndex));
    }
  }
  return kNoRecord;
}

// The record of ListenerPOS: continuations for as long as each says another
// follows, within 30 reads in all, failed ones included. Each lands over the
// marker that ended the previous one; a failed read leaves the place as it is.
int ReadLongRecord(platform::CHIDDevice& device,
                   std::span<std::uint8_t, kListenerPOSBufferSize> record, LinkWatch* watch) {
  const std::uint32_t reportLength = InputReportLength(device);
  int length = ReadFirstReport(device, record, reportLength, watch);
  if (length < 0 || !ContinuationFollows(record)) return length;
  WorkBuffer work;
  std::size_t at = kMarkerIndex;
  for (int read = 0; read < kListenerPOSReads; ++read) {
    if (!ReadContinuation(device, reportLength, work, watch)) continue;
    const std::size_t n = PlacePayload(work, record, at);
    length += static_cast<int>(n);
    if (!ContinuationFollows(work)) return length;
    at += n - 1;  // n is 59 here: the report's last payload byte is its marker
  }
  return kNoRecord;
}

// Four bytes: the first two record bytes and the two at `at`. The record is
// read whole by then: no stop comes between it and its acknowledgement. One
// the device does not take changes nothing of the record the listener
// returns (the device sends the record again); the trace shows it.
void Acknowledge(platform::CHIDDevice& device, const std::uint8_t* buffer, std::ptrdiff_t at,
                 LinkWatch* watch) {
  const std::array<std::uint8_t, 4> ack{buffer[2], buffer[3], buffer[at], buffer[at + 1]};
  SendingScope scope(watch, Planned(SendKind::kAcknowledgement, 1, ack.size()));
  if (scope.SendWithoutStop(device, DataReport(ack), ack.size())) scope.Complete();
}

}  // namespace

bool ContinuationFollows(std::span<const std::uint8_t> report) {
  return report.size() > kMarkerIndex && report[1] >= kMaxPayload &&
         report[kMarkerIndex] == kContinuationMarker;
}

int ListenerUSBCMD(platform::CHIDDevice& device, std::uint8_t* buffer, LinkWatch* watch) {
  if (buffer == nullptr) return kNoRecord;
  return ReadRecord(
      device, std::span<std::uint8_t, kListenerBufferSize>(buffer, kListenerBufferSize), watch);
}

int Listener2(platform::CHIDDevice& device, platform::Clock& clock, std::uint8_t* buffer,
              LinkWatch* watch) {
  if (buffer == nullptr) return kNoRecord;
  const int length = ReadRecord(
      device, std::span<std::uint8_t, kListenerBufferSize>(buffer, kListenerBufferSize), watch);
  if (length < 0) return kNoRecord;
  clock.Sleep(kListener2PauseMs);
  Acknowledge(device, buffer, 11, watch);
  return length;
}

int Listener3t(platform::CHIDDevice& device, std::uint8_t* buffer, LinkWatch* watch) {
  if (buffer == nullptr) return kNoRecord;
  const int length = ReadRecord(
      device, std::span<std::uint8_t, kListenerBufferSize>(buffer, kListenerBufferSize), watch);
  if (length < 0) return kNoRecord;
  Acknowledge(device, buffer, 30, watch);
  return length;
}

int ListenerPOS(platform::CHIDDevice& device, std::uint8_t* buffer, std::int32_t position,
                LinkWatch* watch) {
  if (buffer == nullptr) return kNoRecord;
  const int length = ReadLongRecord(
      device, std::span<std::uint8_t, kListenerPOSBufferSize>(buffer, kListenerPOSBufferSize),
      watch);
  if (length < 0) return kNoRecord;
  // The caller chooses position inside its own buffer, which may be larger
  // than the record needs; it is taken as given.
  Acknowledge(device, buffer, position, watch);
  return length;
}

}  // namespace retaillink::link

#include <utility>

#include "link/device_link.hpp"
#include "link/report_sending.hpp"

namespace retaillink::link {

Report CommandReport(std::int32_t code, std::uint32_t length) {
  Report r{};
  r[0] = kCommandReportId;
  r[1] = static_cast<std::uint8_t>(code);
  // High byte first: a length of 4660 (0x1234) puts 00 00 12 34 in bytes 2 to 5.
  r[2] = static_cast<std::uint8_t>(length >> 24);
  r[3] = static_cast<std::uint8_t>(length >> 16);
  r[4] = static_cast<std::uint8_t>(length >> 8);
  r[5] = static_cast<std::uint8_t>(length);
  return r;
}

ConnectionResult AttemptConnection(platform::CHIDDevice& device, std::uint8_t* openStatus) {
  if (openStatus) *openStatus = platform::kHidSuccess;
  if (device.IsOpened()) device.Close();
  if (device.GetNumHidDevices(kVendorId, kProductId) != 1) return kNotOneDevice;
  const std::uint8_t status = device.Open(0, kVendorId, kProductId, 0);
  if (openStatus) *openStatus = status;
  return status == platform::kHidSuccess ? kConnected : kOpenFailed;
}

std::uint8_t USB_Close(platform::CHIDDevice& device) { return device.Close(); }

namespace {

// The report as many times as planned, each followed by its pause. false,
// at once and without the pause, when the device does not take one.
bool SendCommand(const LinkServices& link, Sending planned, const Report& report) {
  const std::uint64_t times = planned.reports;
  SendingScope scope(link.watch, std::move(planned));
  for (std::uint64_t i = 0; i < times; ++i) {
    if (!scope.Send(link.device, report, 0)) return false;
    link.clock.Sleep(kCommandPauseMs);
  }
  scope.Complete();
  return true;
}

}  // namespace

DownloadDataResult DownloadDATA(const LinkServices& link, std::int32_t length, std::int32_t code) {
  if (length == 0) return kDataLengthZero;
  return SendCommand(link, Planned(SendKind::kCommand, 1, 0, code),
                     CommandReport(code, static_cast<std::uint32_t>(length)))
             ? kDataSent
             : kDataNotTaken;
}

DownloadCmdResult DownloadCMD(const LinkServices& link, const char* path, std::int32_t code) {
  const platform::NativePath native = link.files.ConvertPath(path);
  std::uint32_t length = 0;
  {
    const auto file = link.files.OpenForReading(native);
    if (!file) return kAnnounceNotOpened;
    std::uint64_t size = 0;
    if (!file->Size(size)) return kAnnounceNotOpened;
    length = static_cast<std::uint32_t>(size);  // the low 32 bits
  }
  if (length == 0) return kAnnounceEmpty;
  return SendCommand(link, Planned(SendKind::kAnnouncement, 3, 0, code, path),
                     CommandReport(code, length))
             ? kAnnounced
             : kAnnounceNotTaken;
}

UploadResult UploadCMD(const LinkServices& link, std::int32_t code) {
  return SendCommand(link, Planned(SendKind::kUpload, 3, 0, code), CommandReport(code, 0))
             ? kUploadSent
             : kUploadNotTaken;
}

}  // namespace retaillink::link

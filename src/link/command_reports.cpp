#include "link/device_link.hpp"

namespace retaillink::link {

Report CommandReport(std::int32_t code, std::uint32_t length) {
  Report r{};
  r[0] = kCommandReportId;
  r[1] = static_cast<std::uint8_t>(code);
  r[2] = static_cast<std::uint8_t>(length >> 24);
  r[3] = static_cast<std::uint8_t>(length >> 16);
  r[4] = static_cast<std::uint8_t>(length >> 8);
  r[5] = static_cast<std::uint8_t>(length);
  return r;
}

ConnectionResult AttemptConnection(platform::CHIDDevice& device) {
  if (device.IsOpened()) device.Close();
  if (device.GetNumHidDevices(kVendorId, kProductId) != 1) return kNotOneDevice;
  return device.Open(0, kVendorId, kProductId, 0) == platform::kHidSuccess ? kConnected
                                                                           : kOpenFailed;
}

std::uint8_t USB_Close(platform::CHIDDevice& device) { return device.Close(); }

namespace {

void SendCommand(const LinkServices& link, const Report& report, int times) {
  for (int i = 0; i < times; ++i) {
    link.device.SetOutputReport_Interrupt(report.data(), kReportSize);
    link.clock.Sleep(kCommandPauseMs);
  }
}

}  // namespace

DownloadDataResult DownloadDATA(const LinkServices& link, std::int32_t length, std::int32_t code) {
  if (length == 0) return kDataLengthZero;
  SendCommand(link, CommandReport(code, static_cast<std::uint32_t>(length)), 1);
  return kDataSent;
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
  SendCommand(link, CommandReport(code, length), 3);
  return kAnnounced;
}

UploadResult UploadCMD(const LinkServices& link, std::int32_t code) {
  SendCommand(link, CommandReport(code, 0), 3);
  return kUploadSent;
}

}  // namespace retaillink::link

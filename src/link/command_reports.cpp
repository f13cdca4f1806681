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

int AttemptConnection(platform::CHIDDevice& device) {
  if (device.IsOpened()) device.Close();
  if (device.GetNumHidDevices(kVendorId, kProductId) != 1) return -2;
  return device.Open(0, kVendorId, kProductId, 0) == platform::kHidSuccess ? 0 : -1;
}

int USB_Close(platform::CHIDDevice& device) { return device.Close(); }

namespace {

void SendCommand(const LinkServices& link, const Report& report, int times) {
  for (int i = 0; i < times; ++i) {
    link.device.SetOutputReport_Interrupt(report.data(), kReportSize);
    link.clock.Sleep(kCommandPauseMs);
  }
}

}  // namespace

int DownloadDATA(const LinkServices& link, std::int32_t length, std::int32_t code) {
  if (length == 0) return -2;
  SendCommand(link, CommandReport(code, static_cast<std::uint32_t>(length)), 1);
  return 0;
}

int DownloadCMD(const LinkServices& link, const char* path, std::int32_t code) {
  const platform::NativePath native = link.files.ConvertPath(path);
  std::uint32_t length = 0;
  {
    const auto file = link.files.OpenForReading(native);
    if (!file) return -1;
    std::uint64_t size = 0;
    if (!file->Size(size)) return -1;
    length = static_cast<std::uint32_t>(size);  // the low 32 bits
  }
  if (length == 0) return -2;
  SendCommand(link, CommandReport(code, length), 3);
  return 0;
}

int UploadCMD(const LinkServices& link, std::int32_t code) {
  SendCommand(link, CommandReport(code, 0), 3);
  return 0;
}

}  // namespace retaillink::link

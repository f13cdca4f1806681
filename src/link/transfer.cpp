/*
 * Carries a file to the device: Transferfile reads a chunk, TransmitToDevice cuts it into
 * payloads, and DataReport wraps each one. A full chunk of 4096 bytes becomes 70 reports, 69 of 59
 * bytes and one of 25. No state outlasts a call.
 */
#include <algorithm>

#include "link/device_link.hpp"

namespace retaillink::link {

Report DataReport(std::span<const std::uint8_t> payload) {
  Report r{};
  const std::size_t n = std::min(payload.size(), kMaxPayload);
  r[0] = kDataReportId;
  r[1] = static_cast<std::uint8_t>(n);
  std::copy_n(payload.begin(), n, r.begin() + 2);
  return r;
}

void TransmitToDevice(platform::CHIDDevice& device, std::span<const std::uint8_t> block) {
  while (!block.empty()) {
    // A block of 130 bytes goes out as 59, 59 and 12; an empty block sends nothing.
    const std::size_t c = std::min(block.size(), kMaxPayload);
    const Report report = DataReport(block.first(c));
    device.SetOutputReport_Interrupt(report.data(), kReportSize);
    block = block.subspan(c);
  }
}

TransferResult Transferfile(const LinkServices& link, const char* path) {
  const platform::NativePath native = link.files.ConvertPath(path);
  // Tested before the open, so that an empty path gets its own result code.
  if (native.empty()) return kTransferNoPath;
  const auto file = link.files.OpenForReading(native);
  if (!file) return kTransferNotOpened;
  std::uint64_t size = 0;
  if (!file->Size(size)) return kTransferReadError;
  std::uint32_t remaining = static_cast<std::uint32_t>(size);  // the low 32 bits
  std::array<std::uint8_t, kFileChunk> chunk;
  while (remaining > 0) {
    const std::size_t c = std::min<std::size_t>(remaining, kFileChunk);
    std::size_t got = 0;
    if (!file->Read(std::span(chunk).first(c), got)) return kTransferReadError;
    // A file that shrank meanwhile: what was read still goes out, then the
    // transfer stops.
    TransmitToDevice(link.device, std::span(chunk).first(got));
    if (got < c) return kTransferReadError;
    link.clock.Sleep(kChunkPauseMs);
    // Here got equals c, so the count reaches exactly 0 after the last chunk.
    remaining -= static_cast<std::uint32_t>(c);
  }
  return kTransferred;
}

}  // namespace retaillink::link

#include <algorithm>
#include <utility>

#include "link/device_link.hpp"
#include "link/report_sending.hpp"

namespace retaillink::link {

Report DataReport(std::span<const std::uint8_t> payload) {
  Report r{};
  const std::size_t n = std::min(payload.size(), kMaxPayload);
  r[0] = kDataReportId;
  r[1] = static_cast<std::uint8_t>(n);
  std::copy_n(payload.begin(), n, r.begin() + 2);
  return r;
}

TransmitResult TransmitToDevice(platform::CHIDDevice& device, std::span<const std::uint8_t> block,
                                LinkWatch* watch) {
  SendingScope scope(watch, Planned(SendKind::kBlock, BlockReports(block.size()), block.size()));
  if (!scope.SendBlock(device, block)) return kBlockNotTaken;
  scope.Complete();
  return kBlockSent;
}

TransferResult Transferfile(const LinkServices& link, const char* path) {
  const platform::NativePath native = link.files.ConvertPath(path);
  if (native.empty()) return kTransferNoPath;
  const auto file = link.files.OpenForReading(native);
  if (!file) return kTransferNotOpened;
  std::uint64_t size = 0;
  if (!file->Size(size)) return kTransferReadError;
  std::uint32_t remaining = static_cast<std::uint32_t>(size);  // the low 32 bits
  SendingScope scope(link.watch,
                     Planned(SendKind::kFile, FileReports(remaining), remaining, 0, path));
  std::array<std::uint8_t, kFileChunk> chunk;
  while (remaining > 0) {
    const std::size_t c = std::min<std::size_t>(remaining, kFileChunk);
    std::size_t got = 0;
    if (!file->Read(std::span(chunk).first(c), got)) return kTransferReadError;
    // A file that shrank meanwhile: what was read still goes out, then the
    // transfer stops.
    if (!scope.SendBlock(link.device, std::span(chunk).first(got))) return kTransferNotTaken;
    if (got < c) return kTransferReadError;
    link.clock.Sleep(kChunkPauseMs);
    remaining -= static_cast<std::uint32_t>(c);
  }
  scope.Complete();
  return kTransferred;
}

}  // namespace retaillink::link

#include "link/report_sending.hpp"

#include <algorithm>
#include <utility>

namespace retaillink::link {

SendingScope::SendingScope(LinkWatch* watch, Sending sending) : watch_(watch) {
  if (watch_) watch_->Begin(std::move(sending));
}

SendingScope::~SendingScope() {
  if (!watch_) return;
  watch_->End(complete_ ? SendEnd::kComplete : refused_ ? SendEnd::kNotTaken : SendEnd::kFailed);
}

bool SendingScope::Send(platform::CHIDDevice& device, const Report& report, std::uint64_t payload) {
  if (watch_) watch_->StopPoint();
  return SendWithoutStop(device, report, payload);
}

bool SendingScope::SendWithoutStop(platform::CHIDDevice& device, const Report& report,
                                   std::uint64_t payload) {
  const bool taken =
      device.SetOutputReport_Interrupt(report.data(), kReportSize) == platform::kHidSuccess;
  if (watch_) watch_->Count(taken, payload);
  if (!taken) refused_ = true;
  return taken;
}

bool SendingScope::SendBlock(platform::CHIDDevice& device, std::span<const std::uint8_t> block) {
  while (!block.empty()) {
    const std::size_t c = std::min(block.size(), kMaxPayload);
    if (!Send(device, DataReport(block.first(c)), c)) return false;
    block = block.subspan(c);
  }
  return true;
}

void SendingScope::Complete() { complete_ = true; }

Sending Planned(SendKind kind, std::uint64_t reports, std::uint64_t bytes, std::int32_t code,
                const char* file) {
  Sending s;
  s.kind = kind;
  s.reports = reports;
  s.bytes = bytes;
  s.code = code;
  if (file != nullptr) s.file = file;
  return s;
}

std::uint64_t BlockReports(std::uint64_t bytes) { return (bytes + kMaxPayload - 1) / kMaxPayload; }

std::uint64_t FileReports(std::uint64_t bytes) {
  return bytes / kFileChunk * BlockReports(kFileChunk) + BlockReports(bytes % kFileChunk);
}

}  // namespace retaillink::link

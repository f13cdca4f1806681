#include "platform/virtual/record_reports.hpp"

#include <algorithm>

#include "platform/seams/hid_device.hpp"

namespace retaillink::platform {
namespace {

// Record bytes in a report that another follows, and at most in the last.
constexpr std::size_t kFollowedPayload = 58;
constexpr std::size_t kLastPayload = 59;
constexpr std::size_t kMarkerIndex = 60;

}  // namespace

std::vector<std::vector<std::uint8_t>> InputReportsOf(std::span<const std::uint8_t> record,
                                                      std::size_t reportLength) {
  std::vector<std::vector<std::uint8_t>> reports;
  if (record.empty()) return reports;
  reportLength = std::max(reportLength, kReportSize);
  std::span<const std::uint8_t> rest = record;
  while (!rest.empty()) {
    std::vector<std::uint8_t> report(reportLength, 0);
    report[0] = kInputReportId;
    // A last report of 59 bytes whose last byte is 0xF0 would read as a
    // marker: it goes on in one more report.
    const bool last = rest.size() < kLastPayload ||
                      (rest.size() == kLastPayload && rest.back() != kContinuationMarker);
    const std::size_t n = last ? rest.size() : kFollowedPayload;
    std::copy_n(rest.begin(), n, report.begin() + 2);
    if (last) {
      report[1] = static_cast<std::uint8_t>(n);
    } else {
      report[1] = static_cast<std::uint8_t>(kFollowedPayload + 1);
      report[kMarkerIndex] = kContinuationMarker;
    }
    reports.push_back(std::move(report));
    rest = rest.subspan(n);
  }
  if (reports.size() > 1 + kMaxContinuations) reports.clear();
  return reports;
}

}  // namespace retaillink::platform

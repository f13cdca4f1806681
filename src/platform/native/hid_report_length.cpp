#include "platform/native/hid_report_length.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace retaillink::platform {
namespace {

// Item prefixes: bits 7..4 the tag, 3..2 the type, 1..0 the data size code.
constexpr std::uint8_t kLongItemPrefix = 0xFE;
constexpr unsigned kTypeMain = 0;
constexpr unsigned kTypeGlobal = 1;
constexpr unsigned kMainInput = 0x8;
constexpr unsigned kGlobalReportSize = 0x7;
constexpr unsigned kGlobalReportId = 0x8;
constexpr unsigned kGlobalReportCount = 0x9;
constexpr unsigned kGlobalPush = 0xA;
constexpr unsigned kGlobalPop = 0xB;

// Deeper nesting than any real descriptor uses; more is taken as malformed.
constexpr std::size_t kMaxPushDepth = 16;

// Far beyond any report (the kernel's report buffer is 16 KiB): the sum
// stops growing there, so no descriptor can overflow it.
constexpr std::uint64_t kBitsCap = std::uint64_t{1} << 40;

struct Globals {
  std::uint32_t reportSize = 0;
  std::uint32_t reportCount = 0;
  std::uint32_t reportId = 0;
};

}  // namespace

InputReportInfo DescribeInputReport(std::span<const std::uint8_t> descriptor,
                                    std::uint8_t reportId) {
  Globals globals;
  std::array<Globals, kMaxPushDepth> stack{};
  std::size_t depth = 0;
  bool numbered = false;
  bool found = false;
  std::uint64_t bits = 0;

  std::size_t i = 0;
  while (i < descriptor.size()) {
    const std::uint8_t prefix = descriptor[i];
    if (prefix == kLongItemPrefix) {
      // Long items carry their data size in the next byte; none of them
      // shapes a report.
      if (descriptor.size() - i < 3) return {};
      const std::size_t size = descriptor[i + 1];
      if (descriptor.size() - i - 3 < size) return {};
      i += 3 + size;
      continue;
    }
    const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
    if (descriptor.size() - i - 1 < size) return {};
    std::uint32_t data = 0;
    for (std::size_t b = 0; b < size; ++b) data |= std::uint32_t{descriptor[i + 1 + b]} << (8 * b);
    i += 1 + size;

    const unsigned type = (prefix >> 2) & 3;
    const unsigned tag = prefix >> 4;
    if (type == kTypeGlobal) {
      switch (tag) {
        case kGlobalReportSize: globals.reportSize = data; break;
        case kGlobalReportCount: globals.reportCount = data; break;
        case kGlobalReportId:
          if (data == 0) return {};
          globals.reportId = data;
          numbered = true;
          break;
        case kGlobalPush:
          if (depth == stack.size()) return {};
          stack[depth++] = globals;
          break;
        case kGlobalPop:
          if (depth == 0) return {};
          globals = stack[--depth];
          break;
        default: break;
      }
    } else if (type == kTypeMain && tag == kMainInput && globals.reportId == reportId) {
      found = true;
      const std::uint64_t itemBits = std::uint64_t{globals.reportSize} * globals.reportCount;
      bits = itemBits > kBitsCap - bits ? kBitsCap : bits + itemBits;
    }
  }
  if (!numbered || !found) return {.wellFormed = true, .length = std::nullopt};
  const std::uint64_t bytes = (bits + 7) / 8 + 1;
  return {
      .wellFormed = true,
      .length = bytes > UINT32_MAX ? std::uint32_t{UINT32_MAX} : static_cast<std::uint32_t>(bytes)};
}

std::optional<std::uint32_t> InputReportLength(std::span<const std::uint8_t> descriptor,
                                               std::uint8_t reportId) {
  return DescribeInputReport(descriptor, reportId).length;
}

}  // namespace retaillink::platform

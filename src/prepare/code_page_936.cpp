#include "prepare/code_page_936.hpp"

#include <algorithm>
#include <memory>

#include "prepare/code_page_936_table.hpp"

namespace retaillink::prepare {
namespace {

using code_page_936::kAreaFirstLead;
using code_page_936::kAreaFirstTrail;
using code_page_936::kAreaRow;

constexpr std::size_t kTrails = 190;  // 0x40 to 0x7E and 0x80 to 0xFE
constexpr std::size_t kCodes = (0xFE - 0x81 + 1) * kTrails;

constexpr std::size_t TrailIndex(std::uint8_t trail) {
  return trail < 0x7F ? trail - 0x40u : trail - 0x41u;
}
constexpr std::uint8_t TrailAt(std::size_t index) {
  return static_cast<std::uint8_t>(index < 0x3F ? index + 0x40 : index + 0x41);
}
constexpr std::size_t CodeIndex(std::uint8_t lead, std::uint8_t trail) {
  return (lead - 0x81u) * kTrails + TrailIndex(trail);
}

// The places of the extension areas: leads 0x81 to 0xA0 with every trail,
// leads 0xAA to 0xFE with trails up to 0xA0.
constexpr bool InExtension(std::uint8_t lead, std::uint8_t trail) {
  return (lead >= 0x81 && lead <= 0xA0) || (lead >= 0xAA && trail <= 0xA0);
}

// Both directions, expanded once from the compact table: the code point of
// every two-byte code, and the code of every code point of the basic
// multilingual plane (0: none; code page 936 has no character beyond it).
struct Tables {
  std::array<char16_t, kCodes> decode{};
  std::array<std::uint16_t, 0x10000> encode{};

  Tables() {
    namespace table = code_page_936;
    std::array<bool, 0x10000> inArea{};
    for (std::size_t i = 0; i < table::kAreaSize; ++i) {
      const char16_t u = table::kGb2312Area[i];
      if (u == 0) continue;
      const auto lead = static_cast<std::uint8_t>(kAreaFirstLead + i / kAreaRow);
      const auto trail = static_cast<std::uint8_t>(kAreaFirstTrail + i % kAreaRow);
      decode[CodeIndex(lead, trail)] = u;
      inArea[u] = true;
    }
    // The extension areas hold the unified ideographs U+4E00 to U+9FA5 that
    // the GB2312 area does not, in code point order, except at the places
    // the table names.
    const auto* others = table::kOtherCodes;
    const auto* othersEnd = others + table::kOtherCodeCount;
    char32_t next = 0x4E00;
    for (std::size_t i = 0; i < kCodes; ++i) {
      const auto lead = static_cast<std::uint8_t>(0x81 + i / kTrails);
      const std::uint8_t trail = TrailAt(i % kTrails);
      const std::uint16_t code = static_cast<std::uint16_t>(lead << 8 | trail);
      if (others != othersEnd && others->code == code) {
        decode[i] = static_cast<char16_t>(others->codePoint);
        ++others;
        continue;
      }
      if (!InExtension(lead, trail)) continue;
      while (next <= 0x9FA5 && inArea[next]) ++next;
      if (next <= 0x9FA5) decode[i] = static_cast<char16_t>(next++);
    }
    for (std::size_t i = 0; i < kCodes; ++i) {
      if (decode[i] == 0) continue;
      const auto lead = static_cast<std::uint8_t>(0x81 + i / kTrails);
      encode[decode[i]] = static_cast<std::uint16_t>(lead << 8 | TrailAt(i % kTrails));
    }
    for (std::size_t i = 0; i < table::kSingleByteCount; ++i)
      encode[table::kSingleBytes[i].codePoint] = table::kSingleBytes[i].byte;
  }
};

const Tables& TheTables() {
  // Built on first use, once, on any thread; 176 KB, so not on a stack.
  static const std::unique_ptr<const Tables> tables = std::make_unique<const Tables>();
  return *tables;
}

}  // namespace

std::size_t EncodeCodePage936(char32_t codePoint, std::array<std::uint8_t, 2>& out) {
  if (codePoint < 0x80) {
    out[0] = static_cast<std::uint8_t>(codePoint);
    return 1;
  }
  if (codePoint > 0xFFFF) return 0;
  const std::uint16_t code = TheTables().encode[codePoint];
  if (code == 0) return 0;
  if (code < 0x100) {
    out[0] = static_cast<std::uint8_t>(code);
    return 1;
  }
  out[0] = static_cast<std::uint8_t>(code >> 8);
  out[1] = static_cast<std::uint8_t>(code & 0xFF);
  return 2;
}

std::size_t DecodeCodePage936(std::span<const std::uint8_t> bytes, char32_t& codePoint) {
  if (bytes.empty()) return 0;
  const std::uint8_t b = bytes[0];
  if (b < 0x80) {
    codePoint = b;
    return 1;
  }
  for (std::size_t i = 0; i < code_page_936::kSingleByteCount; ++i) {
    if (code_page_936::kSingleBytes[i].byte != b) continue;
    codePoint = code_page_936::kSingleBytes[i].codePoint;
    return 1;
  }
  if (bytes.size() < 2 || !IsLeadByte(b) || !IsTrailByte(bytes[1])) return 0;
  const char16_t u = TheTables().decode[CodeIndex(b, bytes[1])];
  if (u == 0) return 0;
  codePoint = u;
  return 2;
}

std::size_t CutBeforeCharacter(std::span<const std::uint8_t> text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t at = 0;
  while (at < limit) {
    const std::size_t n = DeviceCharacterLength(text.subspan(at));
    if (at + n > limit) break;
    at += n;
  }
  return at;
}

}  // namespace retaillink::prepare

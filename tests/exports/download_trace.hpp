// The trace lines that the download of one device file gives, for the
// end-to-end tests of the imports.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "exports/library_loader.hpp"

namespace retaillink::testing {

inline std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Pump, the pause before the file (and a further one), three announcements
// and, unless the file is empty, its 4096-byte chunks as data reports.
inline void AddFileTrace(std::vector<std::string>& lines, std::uint8_t code,
                         const std::vector<std::uint8_t>& file, std::uint32_t pause,
                         std::uint32_t further = 0) {
  lines.push_back("pump");
  lines.push_back("sleep " + std::to_string(pause));
  if (further > 0) lines.push_back("sleep " + std::to_string(further));
  if (file.empty()) return;
  const auto n = static_cast<std::uint32_t>(file.size());
  const std::string announce =
      "out " + Hex61(Hex({0x04, code, static_cast<std::uint8_t>(n >> 24),
                          static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                          static_cast<std::uint8_t>(n)}));
  for (int i = 0; i < 3; ++i) {
    lines.push_back(announce);
    lines.push_back("sleep 200");
  }
  lines.push_back("sleep 500");
  for (std::size_t chunk = 0; chunk < file.size(); chunk += 4096) {
    const std::size_t end = std::min(file.size(), chunk + 4096);
    for (std::size_t at = chunk; at < end; at += 59) {
      const std::size_t c = std::min<std::size_t>(59, end - at);
      std::vector<std::uint8_t> head(2 + c);
      head[0] = 0x02;
      head[1] = static_cast<std::uint8_t>(c);
      std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), c, head.begin() + 2);
      lines.push_back("out " + Hex61(Hex(head)));
    }
    lines.push_back("sleep 100");
  }
}

}  // namespace retaillink::testing

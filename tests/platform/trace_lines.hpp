// The trace lines the link gives for a file announced and sent, and helpers
// to compare a trace with them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace retaillink::testing {

inline std::string TraceHex(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// An output report as traced: its leading bytes, zeros up to 61 bytes.
inline std::string OutLine(std::vector<std::uint8_t> head) {
  head.resize(61, 0);
  return "out " + TraceHex(head);
}

// Transferfile: the 4096-byte chunks as data reports, a 100 ms sleep after
// each.
inline void AddTransferLines(std::vector<std::string>& lines,
                             const std::vector<std::uint8_t>& file) {
  for (std::size_t chunk = 0; chunk < file.size(); chunk += 4096) {
    const std::size_t end = std::min(file.size(), chunk + 4096);
    for (std::size_t at = chunk; at < end; at += 59) {
      const std::size_t n = std::min<std::size_t>(59, end - at);
      std::vector<std::uint8_t> head{0x02, static_cast<std::uint8_t>(n)};
      head.insert(head.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                  file.begin() + static_cast<std::ptrdiff_t>(at + n));
      lines.push_back(OutLine(head));
    }
    lines.push_back("sleep 100");
  }
}

// A closed device connected, a file announced with the code three times,
// the 500 ms pause, and the file sent: what `retaillink send` does.
inline std::vector<std::string> SendLines(const std::vector<std::uint8_t>& file,
                                          std::uint8_t code) {
  const auto n = static_cast<std::uint32_t>(file.size());
  const std::string announce =
      OutLine({0x04, code, static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
               static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  std::vector<std::string> lines{"count 1", "open 0"};
  for (int i = 0; i < 3; ++i) {
    lines.push_back(announce);
    lines.push_back("sleep 200");
  }
  lines.push_back("sleep 500");
  AddTransferLines(lines, file);
  return lines;
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The lines up to and including the count-th (1-based) line that begins
// with word; all lines when there are fewer.
inline std::vector<std::string> LinesThrough(const std::vector<std::string>& lines,
                                             const std::string& word, int count) {
  int seen = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(word, 0) == 0 && ++seen == count) {
      return std::vector<std::string>(lines.begin(),
                                      lines.begin() + static_cast<std::ptrdiff_t>(i + 1));
    }
  }
  return lines;
}

// Bytes that differ from chunk to chunk.
inline std::vector<std::uint8_t> PatternFile(std::size_t size) {
  std::vector<std::uint8_t> file(size);
  for (std::size_t i = 0; i < size; ++i) file[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  return file;
}

}  // namespace retaillink::testing

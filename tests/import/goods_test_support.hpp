// Shared by the goods import tests: fixtures, hex files, and one import run
// against the fakes (scripted device, recording clock, counting pump and the
// in-memory file system).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "link/device_link.hpp"
#include "support/expected_link.hpp"
#include "support/fakes.hpp"
#include "support/memory_files.hpp"
#include "support/test_workers.hpp"

namespace retaillink::testing {

inline std::string FixturePath(const std::string& name) {
  return std::string(RETAILLINK_TEST_DATA) + "/" + name;
}

inline std::string ReadFixture(const std::string& name) {
  std::ifstream in(FixturePath(name), std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Hexadecimal bytes, blanks anywhere, comments from '#' to the line's end.
inline Bytes ParseHex(const std::string& text) {
  Bytes out;
  int high = -1;
  bool comment = false;
  for (char ch : text) {
    if (ch == '\n') comment = false;
    if (comment || std::isspace(static_cast<unsigned char>(ch))) continue;
    if (ch == '#') {
      comment = true;
      continue;
    }
    const int v = std::isdigit(static_cast<unsigned char>(ch))
                      ? ch - '0'
                      : std::tolower(static_cast<unsigned char>(ch)) - 'a' + 10;
    EXPECT_TRUE(v >= 0 && v < 16) << "not a hex digit: " << ch;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  EXPECT_EQ(high, -1) << "odd number of hex digits";
  return out;
}

inline Bytes HexFixture(const std::string& name) { return ParseHex(ReadFixture(name)); }

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes U32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// n bytes from `from`, or nothing when the file is shorter.
inline Bytes At(const Bytes& b, std::size_t from, std::size_t n) {
  if (from + n > b.size()) return Bytes{};
  const auto first = b.begin() + static_cast<std::ptrdiff_t>(from);
  return Bytes(first, first + static_cast<std::ptrdiff_t>(n));
}

inline std::uint32_t U32At(const Bytes& b, std::size_t from) {
  const Bytes x = At(b, from, 4);
  return x.empty() ? 0
                   : std::uint32_t{x[0]} << 24 | std::uint32_t{x[1]} << 16 |
                         std::uint32_t{x[2]} << 8 | x[3];
}

inline std::string Hex(const Bytes& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// The lines of a text file joined with CR LF, each ended by one.
inline std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// Everything an import call touches, faked.
struct ImportBench {
  ScriptedDevice device;
  RecordingClock clock;
  CountingPump pump;
  MemoryFileSystem files;
  link::LinkServices link{device, clock, EagerWorkers(), pump, files};

  Bytes File(const std::string& path) const {
    const auto it = files.files.find(path);
    return it == files.files.end() ? Bytes{} : it->second;
  }
  bool Has(const std::string& path) const { return files.files.count(path) > 0; }

  // The device was reopened, and the files went out in order, paced as the
  // device rules say.
  void ExpectDownloadStep(std::initializer_list<ExpectedSequence::File> order) const {
    ExpectedSequence step;
    step.DownloadStep(order);
    EXPECT_EQ(device.calls, step.DeviceCalls());
    EXPECT_EQ(clock.sleeps, step.Sleeps());
    EXPECT_EQ(device.sent, step.Reports());
  }

  // The files the device received: each announcement's length, then the
  // payloads of the data reports that follow it.
  struct Received {
    std::uint8_t code;
    Bytes bytes;
  };
  std::vector<Received> ReceivedFiles() const {
    std::vector<Received> out;
    std::uint32_t expected = 0;
    for (const Bytes& r : device.sent) {
      if (r[0] == link::kCommandReportId) {
        const std::uint32_t length =
            std::uint32_t{r[2]} << 24 | std::uint32_t{r[3]} << 16 | std::uint32_t{r[4]} << 8 | r[5];
        if (out.empty() || out.back().code != r[1] || !out.back().bytes.empty() ||
            expected != length)
          out.push_back({r[1], {}});
        expected = length;
      } else if (r[0] == link::kDataReportId && !out.empty()) {
        out.back().bytes.insert(out.back().bytes.end(), r.begin() + 2, r.begin() + 2 + r[1]);
      }
    }
    return out;
  }
};

}  // namespace retaillink::testing

// What the base data and bill import tests share: the link against a
// scripted device, a recording clock and a counting pump, over either the
// native files of a temporary folder or an in-memory file system with
// faults; the fixtures of tests/data.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/text_import.hpp"
#include "support/fakes.hpp"
#include "support/memory_files.hpp"
#include "support/temp_dir.hpp"

namespace retaillink::testing {

inline Bytes Fixture(const std::string& name) {
  return ReadBytes(std::string(RETAILLINK_TEST_DATA) + "/" + name);
}

inline std::string FixtureText(const std::string& name) {
  const Bytes bytes = Fixture(name);
  return std::string(bytes.begin(), bytes.end());
}

// The reports a file of n bytes goes out as: 3 announcements, then its
// chunks as data reports.
inline std::vector<Bytes> DownloadReports(std::uint8_t code, const Bytes& file) {
  std::vector<Bytes> reports;
  const link::Report command = link::CommandReport(code, static_cast<std::uint32_t>(file.size()));
  for (int i = 0; i < 3; ++i) reports.emplace_back(command.begin(), command.end());
  for (std::size_t chunk = 0; chunk < file.size(); chunk += link::kFileChunk) {
    const std::size_t end = std::min(file.size(), chunk + link::kFileChunk);
    for (std::size_t at = chunk; at < end; at += link::kMaxPayload) {
      const std::size_t n = std::min(link::kMaxPayload, end - at);
      const link::Report data = link::DataReport(std::span(file).subspan(at, n));
      reports.emplace_back(data.begin(), data.end());
    }
  }
  return reports;
}

// The sleeps of a one-file download of n bytes.
inline std::vector<std::uint32_t> DownloadSleeps(std::size_t n) {
  std::vector<std::uint32_t> sleeps{500, 200, 200, 200, 500};
  sleeps.insert(sleeps.end(), (n + link::kFileChunk - 1) / link::kFileChunk, 100);
  return sleeps;
}

class ImportFixture : public ::testing::Test {
 protected:
  ScriptedDevice device;
  RecordingClock clock;
  CountingPump pump;
  TempDir dir;
  std::unique_ptr<platform::FileSystem> native = platform::MakeNativeFileSystem();
  MemoryFileSystem memory;
  link::LinkServices onDisk{device, clock, pump, *native};
  link::LinkServices inMemory{device, clock, pump, memory};

  // Lines joined by CR LF, each ended.
  static std::string CrLf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
  }

  // Nothing reached the device: not reopened, nothing announced or sent.
  void ExpectNoDownload() {
    EXPECT_TRUE(device.calls.empty());
    EXPECT_TRUE(device.sent.empty());
    EXPECT_TRUE(clock.sleeps.empty());
  }

  // The device was reopened, and nothing was announced.
  void ExpectReopenedOnly() {
    EXPECT_EQ(device.calls, (std::vector<std::string>{"count", "open 0 4292 33368"}));
    EXPECT_TRUE(device.sent.empty());
    EXPECT_EQ(clock.sleeps, (std::vector<std::uint32_t>{500}));
  }
};

}  // namespace retaillink::testing

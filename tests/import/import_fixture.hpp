// What the base data and bill import tests share: the link against a
// scripted device, a recording clock and a counting pump, over either the
// native files of a temporary folder or an in-memory file system with
// faults; the fixtures of tests/data.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/text_import.hpp"
#include "platform/native/native_backends.hpp"
#include "support/expected_link.hpp"
#include "support/fakes.hpp"
#include "support/memory_files.hpp"
#include "support/temp_dir.hpp"
#include "support/test_workers.hpp"

namespace retaillink::testing {

inline Bytes Fixture(const std::string& name) {
  return ReadBytes(std::string(RETAILLINK_TEST_DATA) + "/" + name);
}

inline std::string FixtureText(const std::string& name) {
  const Bytes bytes = Fixture(name);
  return std::string(bytes.begin(), bytes.end());
}

class ImportFixture : public ::testing::Test {
 protected:
  ScriptedDevice device;
  RecordingClock clock;
  CountingPump pump;
  TempDir dir;
  std::unique_ptr<platform::FileSystem> native = platform::MakeNativeFileSystem(EagerWorkers());
  MemoryFileSystem memory;
  link::LinkServices onDisk{device, clock, EagerWorkers(), pump, *native};
  link::LinkServices inMemory{device, clock, EagerWorkers(), pump, memory};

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

  // The device was reopened, sent to, paced and pumped as the expected
  // sequence says.
  void ExpectLink(const ExpectedSequence& expected) {
    EXPECT_EQ(device.calls, expected.DeviceCalls());
    EXPECT_EQ(pump.pumps, expected.PumpCount());
    EXPECT_EQ(clock.sleeps, expected.Sleeps());
    EXPECT_EQ(device.sent, expected.Reports());
  }

  // The device was reopened, and the one device file, empty, was not
  // announced.
  void ExpectReopenedOnly() {
    EXPECT_EQ(device.calls, ExpectedSequence().Connection().DeviceCalls());
    EXPECT_TRUE(device.sent.empty());
    ExpectedSequence step;
    step.DownloadStep({{0, {}}});
    EXPECT_EQ(clock.sleeps, step.Sleeps());
  }
};

}  // namespace retaillink::testing

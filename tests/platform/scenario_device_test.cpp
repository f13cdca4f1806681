// The virtual device playing a scenario with a clock its reads wait on, as
// with RETAILLINK_SLEEP=real: the waits it asks for, and the play going on
// in a device made anew on the same folder (the next process).
#include <gtest/gtest.h>

#include <vector>

#include "platform/virtual/virtual_device.hpp"
#include "support/fakes.hpp"
#include "support/temp_dir.hpp"

namespace retaillink::testing {
namespace {

std::uint8_t Read(platform::VirtualDevice& device, Bytes& into) {
  into.assign(61, 0xEE);
  std::uint32_t got = 0;
  return device.GetInputReport_Interrupt(into.data(), 61, 1, &got);
}

TEST(ScenarioDevice, AStallIsWaitedOutOnTheReadsClockAndThePacingSleepsCountInIt) {
  TempDir dir;
  RecordingClock waits;
  platform::VirtualDevice device(dir.path().string(), &waits);
  dir.Write("scenario", "when open then queue 00 01\nwhen open then stall 3000\n");
  ASSERT_EQ(device.Open(0, 0x10C4, 0x8258, 0), 0);
  // 500 ms of the library's pacing pass before the first read.
  device.Elapse(500);
  Bytes r;
  EXPECT_NE(Read(device, r), 0);
  EXPECT_NE(Read(device, r), 0);
  ASSERT_EQ(Read(device, r), 0);
  EXPECT_EQ(r, Report61({0x01, 0x02, 0x00, 0x01}));
  EXPECT_EQ(waits.sleeps, (std::vector<std::uint32_t>{1000, 1000, 500}));
}

TEST(ScenarioDevice, AnUnpluggedDevicesReadsWaitTheirTimeOutUntilItIsBack) {
  TempDir dir;
  RecordingClock waits;
  platform::VirtualDevice device(dir.path().string(), &waits);
  dir.Write("scenario", "when open then detach 1500\n");
  ASSERT_EQ(device.Open(0, 0x10C4, 0x8258, 0), 0);
  EXPECT_FALSE(device.IsOpened());
  EXPECT_EQ(device.GetNumHidDevices(0x10C4, 0x8258), 0u);
  EXPECT_NE(device.Open(0, 0x10C4, 0x8258, 0), 0);
  Bytes r;
  EXPECT_NE(Read(device, r), 0);
  EXPECT_EQ(device.GetNumHidDevices(0x10C4, 0x8258), 0u);
  EXPECT_NE(Read(device, r), 0);
  EXPECT_EQ(device.GetNumHidDevices(0x10C4, 0x8258), 1u);
  // Closed, not unplugged: a read fails at once.
  EXPECT_NE(Read(device, r), 0);
  EXPECT_EQ(waits.sleeps, (std::vector<std::uint32_t>{1000, 1000}));
}

TEST(ScenarioDevice, TheNextDeviceOnTheFolderPlaysOnWhereTheLastOneStood) {
  TempDir dir;
  dir.Write("scenario",
            "when command any then queue 00 01\nwhen command any 2 then queue 00 02\n"
            "when command any 3 then refuse 1\n");
  const Bytes upload = Report61({0x04, 0x03});
  const Bytes download = Report61({0x04, 0x01, 0x00, 0x00, 0x00, 0x05});
  {
    platform::VirtualDevice device(dir.path().string());
    ASSERT_EQ(device.Open(0, 0x10C4, 0x8258, 0), 0);
    EXPECT_EQ(device.SetOutputReport_Interrupt(upload.data(), 61), 0);
  }
  platform::VirtualDevice next(dir.path().string());
  ASSERT_EQ(next.Open(0, 0x10C4, 0x8258, 0), 0);
  // The same report again is a repeat even in the next process.
  EXPECT_EQ(next.SetOutputReport_Interrupt(upload.data(), 61), 0);
  EXPECT_EQ(next.SetOutputReport_Interrupt(download.data(), 61), 0);
  EXPECT_EQ(next.SetOutputReport_Interrupt(upload.data(), 61), 0);
  EXPECT_NE(next.SetOutputReport_Interrupt(upload.data(), 61), 0);
  const std::string zeros(114, '0');
  EXPECT_EQ(ReadText(dir.File("input")), "01020001" + zeros + "\n01020002" + zeros + "\n");
  // A state that is not the scenario's own starts it afresh.
  dir.Write("scenario-state", "scenario 1\nfired 0 1 2\n");
  platform::VirtualDevice third(dir.path().string());
  ASSERT_EQ(third.Open(0, 0x10C4, 0x8258, 0), 0);
  EXPECT_EQ(third.SetOutputReport_Interrupt(upload.data(), 61), 0);
  EXPECT_EQ(ReadText(dir.File("input")),
            "01020001" + zeros + "\n01020002" + zeros + "\n01020001" + zeros + "\n");
}

}  // namespace
}  // namespace retaillink::testing

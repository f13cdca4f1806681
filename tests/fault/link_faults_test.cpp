// A device that vanishes in the middle of a file transfer or of a record:
// Transferfile stops at the first report the device does not take, with
// -4, the device holding the reports sent before; a listener whose reads
// fail from then on gives -1 and acknowledges nothing, except that a record
// read whole is returned even when its acknowledgement reaches nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fault/fault_seams.hpp"

namespace retaillink::testing {
namespace {

using ::testing::IsEmpty;

TEST(VanishingDevice, TransferfileStopsAtTheFirstReportNotTaken) {
  Bytes file(5000);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 7);
  const std::vector<Bytes> all = DownloadReports({{1, 5000, file}});
  // The three announcements are not Transferfile's: 70 reports for the
  // first chunk, 16 for the second.
  const std::vector<Bytes> data(all.begin() + 3, all.end());
  ASSERT_EQ(data.size(), 86u);
  for (const std::size_t events : {0u, 1u, 69u, 70u, 85u, 86u}) {
    ScriptedDevice scripted;
    VanishingDevice device(scripted, events);
    RecordingClock clock;
    CountingPump pump;
    MemoryFileSystem files;
    files.files["f.bin"] = file;
    const link::LinkServices link{device, clock, EagerWorkers(), pump, files};
    const bool whole = events == data.size();
    EXPECT_EQ(link::Transferfile(link, "f.bin"), whole ? 0 : -4) << events;
    EXPECT_EQ(scripted.sent,
              std::vector<Bytes>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(events)))
        << events;
    // Only the report it refused went out after it was gone.
    EXPECT_EQ(device.lostReports, whole ? 0u : 1u) << events;
    // A pause after each chunk sent whole, none after the refused report.
    EXPECT_EQ(clock.sleeps, std::vector<std::uint32_t>(events / 70 + (whole ? 1 : 0), 100))
        << events;
  }
}

constexpr std::uint8_t kUntouched = 0xEE;
constexpr std::int32_t kPosition = 40;

Bytes FirstReport(std::uint8_t l, bool marker) {
  Bytes r(61);
  r[0] = 0x01;
  r[1] = l;
  for (std::size_t i = 2; i < 61; ++i) r[i] = static_cast<std::uint8_t>(0x10 + i);
  if (marker) r[60] = 0xF0;
  return r;
}

Bytes Continuation(std::uint8_t n, bool marker, std::uint8_t seed) {
  Bytes r(61);
  r[1] = n;
  for (std::size_t i = 2; i < 61; ++i) r[i] = static_cast<std::uint8_t>(seed + i);
  if (marker) r[60] = 0xF0;
  return r;
}

struct Listener {
  const char* name;
  std::size_t bufferSize;
  std::size_t continuationReads;
  std::optional<std::size_t> ackAt;
  int (*listen)(platform::CHIDDevice&, platform::Clock&, std::uint8_t*);
};

const Listener kListeners[] = {
    {"ListenerUSBCMD", link::kListenerBufferSize, 10, std::nullopt,
     [](platform::CHIDDevice& d, platform::Clock&, std::uint8_t* b) {
       return link::ListenerUSBCMD(d, b);
     }},
    {"Listener2", link::kListenerBufferSize, 10, 11,
     [](platform::CHIDDevice& d, platform::Clock& c, std::uint8_t* b) {
       return link::Listener2(d, c, b);
     }},
    {"Listener3t", link::kListenerBufferSize, 10, 30,
     [](platform::CHIDDevice& d, platform::Clock&, std::uint8_t* b) {
       return link::Listener3t(d, b);
     }},
    {"ListenerPOS", link::kListenerPOSBufferSize, 30, kPosition,
     [](platform::CHIDDevice& d, platform::Clock&, std::uint8_t* b) {
       return link::ListenerPOS(d, b, kPosition);
     }},
};

class VanishingDuringARecord : public ::testing::TestWithParam<Listener> {};

INSTANTIATE_TEST_SUITE_P(EveryListener, VanishingDuringARecord, ::testing::ValuesIn(kListeners),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(VanishingDuringARecord, FailedReadsFromThenOnGiveMinus1AndNoAcknowledgement) {
  const Listener& l = GetParam();
  const Bytes first = FirstReport(59, true);
  const Bytes last = Continuation(20, false, 0x80);
  struct Row {
    const char* name;
    std::vector<Bytes> reports;
    std::size_t events;  // the device vanishes after this many reads
    int result;
    std::size_t reads;  // reads asked for in all
    bool acknowledged;  // the acknowledgement was sent, and lost
  } const rows[] = {
      {"BeforeTheFirstReport", {first, last}, 0, -1, 1, false},
      {"BeforeTheContinuation", {first, last}, 1, -1, 1 + l.continuationReads, false},
      {"AfterTheWholeRecord", {first, last}, 2, 2 + 59 + 20, 2, l.ackAt.has_value()},
      {"AfterAShortRecord", {Report61({0x01, 0x05, 1, 2, 3, 4, 5})}, 1, 7, 1, l.ackAt.has_value()},
  };
  for (const Row& row : rows) {
    ScriptedDevice scripted;
    for (const Bytes& r : row.reports) scripted.QueueInput(r);
    VanishingDevice device(scripted, row.events);
    RecordingClock clock;
    Bytes buffer(l.bufferSize, kUntouched);
    EXPECT_EQ(l.listen(device, clock, buffer.data()), row.result) << row.name;
    EXPECT_EQ(device.reads, row.reads) << row.name;
    EXPECT_THAT(scripted.sent, IsEmpty()) << row.name;
    EXPECT_EQ(device.lostReports, row.acknowledged ? 1u : 0u) << row.name;
    if (row.result >= 0) {
      EXPECT_TRUE(std::equal(row.reports[0].begin(), row.reports[0].begin() + 60, buffer.begin()))
          << row.name;
    }
  }
}

// ListenerPOS loses the device after two of three continuations: the reads
// left of its 30 all fail, it gives -1, and the buffer holds the first
// report and the two continuations where they landed.
TEST(VanishingDuringARecord, ListenerPOSKeepsTheContinuationsReadBefore) {
  const Bytes first = FirstReport(59, true);
  const Bytes second = Continuation(59, true, 0x40);
  const Bytes third = Continuation(59, true, 0x60);
  ScriptedDevice scripted;
  for (const Bytes& r : {first, second, third, Continuation(10, false, 0x90)})
    scripted.QueueInput(r);
  VanishingDevice device(scripted, 3);
  Bytes buffer(link::kListenerPOSBufferSize, kUntouched);
  EXPECT_EQ(link::ListenerPOS(device, buffer.data(), kPosition), -1);
  EXPECT_EQ(device.reads, 31u);
  EXPECT_THAT(scripted.sent, IsEmpty());
  EXPECT_EQ(device.lostReports, 0u);
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + 60, buffer.begin()));
  // Each continuation's marker is overwritten by the next one's first byte.
  EXPECT_TRUE(std::equal(second.begin() + 2, second.begin() + 60, buffer.begin() + 60));
  EXPECT_TRUE(std::equal(third.begin() + 2, third.begin() + 61, buffer.begin() + 118));
  EXPECT_TRUE(std::all_of(buffer.begin() + 177, buffer.end(),
                          [](std::uint8_t b) { return b == kUntouched; }));
}

}  // namespace
}  // namespace retaillink::testing

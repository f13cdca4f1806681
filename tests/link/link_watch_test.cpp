// What the sending functions tell the caller's watch, and where the caller
// can stop them: every report counted as the device takes it or not, the
// first one refused ending the function with its code, a stop between two
// reports (never inside one) ending it as stopped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "link/device_link.hpp"
#include "platform/native/native_backends.hpp"
#include "support/expected_link.hpp"
#include "support/fakes.hpp"
#include "support/temp_dir.hpp"
#include "support/test_workers.hpp"

namespace retaillink::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps every sending that ended; stops at the stopAt-th time it is asked
// (counted from 1; 0: never).
class RecordingWatch final : public link::LinkWatch {
 public:
  std::vector<link::Sending> ended;
  int asks = 0;
  int stopAt = 0;

 protected:
  bool StopRequested() override { return ++asks == stopAt; }
  void Ended(const link::Sending& sending) override { ended.push_back(sending); }
};

Bytes Pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return b;
}

// The payload the data reports among these carry (command reports none).
std::uint64_t Payload(const std::vector<Bytes>& reports) {
  std::uint64_t n = 0;
  for (const Bytes& r : reports)
    if (r[0] == link::kDataReportId) n += r[1];
  return n;
}

class LinkWatchTest : public ::testing::Test {
 public:
  ScriptedDevice device;
  RecordingClock clock;
  CountingPump pump;
  std::unique_ptr<platform::FileSystem> files = platform::MakeNativeFileSystem(EagerWorkers());
  RecordingWatch watch;
  link::LinkServices link{device, clock, EagerWorkers(), pump, *files, &watch};
  TempDir dir;
  const Bytes file = Pattern(5000);
  const std::string path = dir.Write("f.bin", file);
  const Bytes block = Pattern(200);
};

// One sending function: what it is to send, the code it gives for a report
// not taken, and its reports as the device's rules make them.
struct SendingFunction {
  const char* name;
  link::SendKind kind;
  std::uint64_t reports;
  std::uint64_t bytes;
  std::int32_t code;
  bool namesTheFile;
  int notTaken;
  std::function<int(LinkWatchTest&)> call;
  std::function<void(ExpectedSequence&, const LinkWatchTest&)> expect;
};

void PrintTo(const SendingFunction& f, std::ostream* os) { *os << f.name; }

class EverySendingFunction : public LinkWatchTest,
                             public ::testing::WithParamInterface<SendingFunction> {};

const SendingFunction kSendingFunctions[] = {
    {"DownloadDATA", link::SendKind::kCommand, 1, 0, 6, false, -3,
     [](LinkWatchTest& t) { return link::DownloadDATA(t.link, 1000, 6); },
     [](ExpectedSequence& e, const LinkWatchTest&) { e.Command(6, 1000); }},
    {"DownloadCMD", link::SendKind::kAnnouncement, 3, 0, 1, true, -3,
     [](LinkWatchTest& t) { return link::DownloadCMD(t.link, t.path.c_str(), 1); },
     [](ExpectedSequence& e, const LinkWatchTest&) { e.Announcement(1, 5000); }},
    {"UploadCMD", link::SendKind::kUpload, 3, 0, 3, false, -1,
     [](LinkWatchTest& t) { return link::UploadCMD(t.link, 3); },
     [](ExpectedSequence& e, const LinkWatchTest&) { e.Announcement(3, 0); }},
    {"TransmitToDevice", link::SendKind::kBlock, 4, 200, 0, false, -1,
     [](LinkWatchTest& t) { return link::TransmitToDevice(t.device, t.block, t.link.watch); },
     [](ExpectedSequence& e, const LinkWatchTest& t) { e.Block(t.block); }},
    {"Transferfile", link::SendKind::kFile, 86, 5000, 0, true, -4,
     [](LinkWatchTest& t) { return link::Transferfile(t.link, t.path.c_str()); },
     [](ExpectedSequence& e, const LinkWatchTest& t) { e.Transfer(t.file); }},
};

INSTANTIATE_TEST_SUITE_P(Link, EverySendingFunction, ::testing::ValuesIn(kSendingFunctions),
                         [](const auto& info) { return std::string(info.param.name); });

// The device takes none of the reports, one, half, all but the last, all.
TEST_P(EverySendingFunction, TheFirstReportNotTakenEndsItWithItsCode) {
  const SendingFunction& f = GetParam();
  for (const std::uint64_t takes :
       {std::uint64_t{0}, std::uint64_t{1}, f.reports / 2, f.reports - 1, f.reports}) {
    const std::string what = std::string(f.name) + ", takes " + std::to_string(takes);
    device.sent.clear();
    device.refused.clear();
    clock.sleeps.clear();
    watch.ended.clear();
    device.takes = takes;
    const bool whole = takes == f.reports;
    EXPECT_EQ(f.call(*this), whole ? 0 : f.notTaken) << what;

    ExpectedSequence expected;
    expected.Takes(takes);
    f.expect(expected, *this);
    EXPECT_EQ(device.sent, expected.TakenReports()) << what;
    // The one refused report, and nothing after it.
    EXPECT_EQ(device.refused.size(), whole ? 0u : 1u) << what;
    EXPECT_EQ(clock.sleeps, expected.Sleeps()) << what;

    ASSERT_EQ(watch.ended.size(), 1u) << what;
    const link::Sending& s = watch.ended[0];
    EXPECT_EQ(s.kind, f.kind) << what;
    EXPECT_EQ(s.end, whole ? link::SendEnd::kComplete : link::SendEnd::kNotTaken) << what;
    EXPECT_EQ(s.reports, f.reports) << what;
    EXPECT_EQ(s.reportsTaken, takes) << what;
    EXPECT_EQ(s.bytes, f.bytes) << what;
    EXPECT_EQ(s.bytesTaken, Payload(device.sent)) << what;
    EXPECT_EQ(s.code, f.code) << what;
    EXPECT_EQ(s.file, f.namesTheFile ? path : std::string()) << what;
    EXPECT_FALSE(watch.WasStopped()) << what;
  }
}

// A stop asked before each report in turn: the reports before it went out,
// none after, and the function ends as stopped.
TEST_P(EverySendingFunction, AStopBetweenTwoReportsEndsItThere) {
  const SendingFunction& f = GetParam();
  ExpectedSequence all;
  f.expect(all, *this);
  const std::vector<Bytes> reports = all.Reports();
  for (std::uint64_t before = 0; before < f.reports; ++before) {
    const std::string what =
        std::string(f.name) + ", stopped before report " + std::to_string(before + 1);
    device.sent.clear();
    clock.sleeps.clear();
    watch.ended.clear();
    watch.asks = 0;
    watch.stopAt = static_cast<int>(before) + 1;
    EXPECT_THROW(f.call(*this), link::Stopped) << what;
    EXPECT_EQ(
        device.sent,
        std::vector<Bytes>(reports.begin(), reports.begin() + static_cast<std::ptrdiff_t>(before)))
        << what;
    ExpectedSequence expected;
    expected.Takes(before);
    f.expect(expected, *this);
    EXPECT_EQ(clock.sleeps, expected.Sleeps()) << what;
    ASSERT_EQ(watch.ended.size(), 1u) << what;
    EXPECT_EQ(watch.ended[0].end, link::SendEnd::kStopped) << what;
    EXPECT_EQ(watch.ended[0].reportsTaken, before) << what;
    EXPECT_TRUE(watch.WasStopped()) << what;
    watch.stopAt = 0;
  }
}

// Without a watch nothing is counted and nothing stops; the results are the
// same.
TEST_P(EverySendingFunction, WithoutAWatchTheResultsAreTheSame) {
  const SendingFunction& f = GetParam();
  link.watch = nullptr;
  device.takes = 1;
  EXPECT_EQ(f.call(*this), f.reports == 1 ? 0 : f.notTaken);
  EXPECT_EQ(device.sent.size(), 1u);
  EXPECT_THAT(watch.ended, IsEmpty());
  EXPECT_EQ(watch.asks, 0);
}

TEST_F(LinkWatchTest, AStopAtAPumpPointComesAfterThePump) {
  link::WatchedLink watched(link, watch);
  watch.stopAt = 2;
  watched.Services().pump.PumpMessages();
  EXPECT_EQ(pump.pumps, 1);
  EXPECT_THROW(watched.Services().pump.PumpMessages(), link::Stopped);
  EXPECT_EQ(pump.pumps, 2);
  EXPECT_TRUE(watch.WasStopped());
  // A stop at a pump point ends no sending.
  EXPECT_THAT(watch.ended, IsEmpty());
}

// A listener asks before each read. Stopped before the continuation, the
// record is not acknowledged (the device sends it again); a record read
// whole is acknowledged without a stop between, and an acknowledgement the
// device refuses is counted as such while the record is still returned.
TEST_F(LinkWatchTest, AListenerStopsBetweenItsReadsAndCountsItsAcknowledgement) {
  Bytes first = Report61({0x01, 59, 0x22, 0x23});
  first[60] = 0xF0;
  const Bytes next = Report61({0x02, 4, 9, 9, 9, 9});
  std::array<std::uint8_t, link::kListenerBufferSize> buffer{};

  device.QueueInput(first);
  device.QueueInput(next);
  watch.stopAt = 2;
  EXPECT_THROW(link::Listener3t(device, buffer.data(), &watch), link::Stopped);
  EXPECT_EQ(device.readsAttempted, 1);
  EXPECT_THAT(device.sent, IsEmpty());
  EXPECT_EQ(device.inputs.size(), 1u);

  device.inputs.clear();
  device.QueueInput(first);
  device.QueueInput(next);
  watch.asks = 0;
  watch.stopAt = 3;  // asked twice, for the two reads; not before the acknowledgement
  device.takes = 0;
  EXPECT_EQ(link::Listener2(device, clock, buffer.data(), &watch), 2 + 59 + 4);
  EXPECT_EQ(watch.asks, 2);
  EXPECT_THAT(clock.sleeps, ElementsAre(1));
  EXPECT_EQ(device.refused.size(), 1u);
  ASSERT_EQ(watch.ended.size(), 1u);
  EXPECT_EQ(watch.ended[0].kind, link::SendKind::kAcknowledgement);
  EXPECT_EQ(watch.ended[0].end, link::SendEnd::kNotTaken);
  EXPECT_EQ(watch.ended[0].reports, 1u);
  EXPECT_EQ(watch.ended[0].bytes, 4u);
}

TEST(ReportCounts, BlocksAndFilesInReports) {
  struct Case {
    std::uint64_t bytes, block, file;
  } const cases[] = {
      {0, 0, 0},      {1, 1, 1},        {59, 1, 1},
      {60, 2, 2},     {4096, 70, 70},   {4097, 70, 71},
      {5000, 85, 86}, {8192, 139, 140}, {0x100000000 - 1, 72796056, 73400320},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(link::BlockReports(c.bytes), c.block) << c.bytes;
    EXPECT_EQ(link::FileReports(c.bytes), c.file) << c.bytes;
  }
}

}  // namespace
}  // namespace retaillink::testing

// A caller that stops an import: at every pump point (while the text is
// read, while the later files are written, before each device file is
// announced) and between reports of the download. The import ends there, as
// on a failure: stopped before its files were complete, it leaves no device
// file and no partial file and has not touched the device; stopped in the
// download, its device files stay complete on disk and the device got the
// reports sent up to the stop, nothing after. Nothing waits: the clock is
// the test's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault/fault_seams.hpp"

namespace retaillink::testing {
namespace {

// Lines for every import in which each device file gets records, with pump
// points while the text is read (every 500 lines) and while the lot and
// index files are written (every 500 entries).
std::string Lines(const ImportKind& kind, int lines) {
  const std::string name = kind.name;
  std::string t;
  for (int i = 0; i < lines; ++i) {
    const std::string n = std::to_string(i);
    if (name == "Base") {
      t += "a" + n + ",b" + n + ",c" + n;
    } else if (name == "Bill") {
      t += "K" + std::to_string(i / 3) + ",n" + n + ",t,1.5,2,six,7,8";
    } else if (name == "Goods") {
      t += "k" + n + ",g" + std::to_string(i / 4) + ",text,c4,c5,1.5,2,3,L" + n + ",x,y,4";
    } else {
      t += "k" + n + ",g" + std::to_string(i / 4) + ",text,c4,c5,1,2,3,,,,4,c13,c14,";
    }
    t += "\r\n";
  }
  return t;
}

constexpr int kLines = 1200;

// Where the import stood each time the stop point was asked.
struct Point {
  int pumps;                // pump points passed
  std::size_t deviceCalls;  // count, open, close: the download has begun
  std::size_t sent;         // reports taken
  std::size_t sleeps;       // pauses asked for
};

class PointWatch final : public link::LinkWatch {
 public:
  PointWatch(const CountingPump& pump, const ScriptedDevice& device, const RecordingClock& clock)
      : pump_(pump), device_(device), clock_(clock) {}
  std::vector<Point> points;
  std::size_t stopAt = 0;  // the ask, counted from 1, that stops; 0: none

 protected:
  bool StopRequested() override {
    points.push_back(
        {pump_.pumps, device_.calls.size(), device_.sent.size(), clock_.sleeps.size()});
    return points.size() == stopAt;
  }

 private:
  const CountingPump& pump_;
  const ScriptedDevice& device_;
  const RecordingClock& clock_;
};

struct Importing {
  ScriptedDevice device;
  RecordingClock clock;
  CountingPump pump;
  MemoryFileSystem files;
  PointWatch watch{pump, device, clock};

  // The import, stopped at the stopAt-th ask; whether it was stopped.
  bool Import(const ImportKind& kind, std::size_t stopAt, int& result) {
    files.Put(kTextPath, Lines(kind, kLines));
    watch.stopAt = stopAt;
    const link::LinkServices plain{device, clock, EagerWorkers(), pump, files};
    const link::WatchedLink link(plain, watch);
    try {
      result = kind.run(link.Services(), import::ImportArguments{kTextPath, 0, ","});
    } catch (const link::Stopped&) {
      return true;
    }
    return false;
  }
};

class StopPointTest : public ::testing::TestWithParam<ImportKind> {};

INSTANTIATE_TEST_SUITE_P(EveryImport, StopPointTest, ::testing::ValuesIn(EveryImport()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(StopPointTest, AStopAtEveryPumpPointAndBetweenReportsEndsTheImportThere) {
  const ImportKind& kind = GetParam();
  Importing whole;
  int lines = 0;
  ASSERT_FALSE(whole.Import(kind, 0, lines));
  ASSERT_EQ(lines, kLines);
  const std::vector<Point>& points = whole.watch.points;

  // Every ask right after a pump point, and some between reports: the
  // first, the last, and those where a file's data begins.
  std::vector<std::size_t> asks;
  int reading = 0, download = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const bool afterPump = points[i].pumps > (i == 0 ? 0 : points[i - 1].pumps);
    const bool inDownload = points[i].deviceCalls > 0;
    const bool chosenReport = i + 1 == points.size() ||
                              (i > 0 && points[i - 1].sleeps < points[i].sleeps) ||
                              (inDownload && points[i].sent == 0);
    if (afterPump) ++(inDownload ? download : reading);
    if (afterPump || chosenReport) asks.push_back(i + 1);
  }
  // Pumps while the text is read and the later files are written, and one
  // before each device file is announced.
  EXPECT_GE(reading, 2);
  EXPECT_EQ(download, static_cast<int>(kind.downloadOrder.size()));

  for (const std::size_t ask : asks) {
    const std::string what = std::string(kind.name) + ", stopped at ask " + std::to_string(ask) +
                             " of " + std::to_string(points.size());
    const Point& at = points[ask - 1];
    Importing r;
    int result = 0;
    EXPECT_TRUE(r.Import(kind, ask, result)) << what;
    EXPECT_TRUE(r.watch.WasStopped()) << what;
    EXPECT_EQ(r.pump.pumps, at.pumps) << what;
    EXPECT_EQ(r.device.calls.size(), at.deviceCalls) << what;
    EXPECT_EQ(r.device.sent,
              std::vector<Bytes>(whole.device.sent.begin(),
                                 whole.device.sent.begin() + static_cast<std::ptrdiff_t>(at.sent)))
        << what;
    EXPECT_EQ(r.clock.sleeps,
              std::vector<std::uint32_t>(
                  whole.clock.sleeps.begin(),
                  whole.clock.sleeps.begin() + static_cast<std::ptrdiff_t>(at.sleeps)))
        << what;
    for (char letter : kind.downloadOrder) {
      const std::string name = DeviceFileOf(letter);
      EXPECT_FALSE(r.files.files.count(name + "~")) << what << " " << letter;
      if (at.deviceCalls == 0) {
        EXPECT_FALSE(r.files.files.count(name)) << what << " " << letter;
      } else {
        EXPECT_EQ(r.files.files[name], whole.files.files[name]) << what << " " << letter;
      }
    }
  }
}

}  // namespace
}  // namespace retaillink::testing

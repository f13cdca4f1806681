// The link trace: a buffer of a fixed size whose text reaches the operating
// system whenever the next line does not fit and before every blocking
// point; the trace file it writes to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/device_link.hpp"
#include "platform/native/native_backends.hpp"
#include "platform/trace/link_trace.hpp"
#include "platform/trace_lines.hpp"
#include "support/fakes.hpp"
#include "support/temp_dir.hpp"
#include "support/test_workers.hpp"

namespace retaillink::testing {
namespace {

constexpr std::size_t kLimit = platform::LinkTrace::kPendingLimit;

// Every text the trace hands over, write by write.
class RecordingSink final : public platform::TraceSink {
 public:
  explicit RecordingSink(std::vector<std::string>& writes) : writes_(writes) {}
  void Write(std::string_view text) override { writes_.emplace_back(text); }

 private:
  std::vector<std::string>& writes_;
};

std::string Joined(const std::vector<std::string>& writes) {
  std::string text;
  for (const std::string& w : writes) text += w;
  return text;
}

// A device that lets the test look around before each read.
class ObservedDevice final : public platform::CHIDDevice {
 public:
  ScriptedDevice inner;
  std::function<void()> beforeRead;

  std::uint32_t GetNumHidDevices(std::uint16_t v, std::uint16_t p) override {
    return inner.GetNumHidDevices(v, p);
  }
  std::uint8_t Open(std::uint32_t i, std::uint16_t v, std::uint16_t p, std::uint16_t n) override {
    return inner.Open(i, v, p, n);
  }
  bool IsOpened() override { return inner.IsOpened(); }
  std::uint8_t Close() override { return inner.Close(); }
  std::uint16_t GetInputReportBufferLength() override { return inner.GetInputReportBufferLength(); }
  std::uint8_t GetInputReport_Interrupt(std::uint8_t* buffer, std::uint32_t size, std::uint16_t n,
                                        std::uint32_t* got) override {
    if (beforeRead) beforeRead();
    return inner.GetInputReport_Interrupt(buffer, size, n, got);
  }
  std::uint8_t SetOutputReport_Interrupt(const std::uint8_t* buffer,
                                         std::uint32_t length) override {
    return inner.SetOutputReport_Interrupt(buffer, length);
  }
};

class HookPump final : public platform::MessagePump {
 public:
  std::function<void()> onPump;
  void PumpMessages() override {
    if (onPump) onPump();
  }
};

// Lines of many lengths, as hex lines "ww HEX" of so many bytes (a line of
// n bytes is 2n + 4 characters long).
TEST(LinkTraceBufferTest, HoldsAtMostTheLimitAndWritesALineThatFitsWhole) {
  struct Case {
    const char* name;
    std::vector<std::size_t> lineBytes;
  } cases[] = {
      {"output reports", std::vector<std::size_t>(500, 61)},
      {"the longest input reports", std::vector<std::size_t>(300, 100)},
      {"reports, then a line of exactly the limit", {61, 61, 61, kLimit / 2 - 2, 61}},
      {"a line one byte over the limit", {61, kLimit / 2 - 1, 61}},
      {"a line of several times the limit", {100, 5 * kLimit, 0, 100}},
      {"empty lines", std::vector<std::size_t>(2000, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> writes;
    std::string expected;
    std::size_t written = 0;
    std::size_t longestFitting = 0;
    {
      platform::LinkTrace trace(std::make_unique<RecordingSink>(writes));
      for (std::size_t k = 0; k < c.lineBytes.size(); ++k) {
        const auto bytes = PatternFile(c.lineBytes[k]);
        trace.Line("ww", bytes);
        const std::string line = "ww " + TraceHex(bytes) + "\n";
        expected += line;
        if (line.size() <= kLimit) longestFitting = std::max(longestFitting, line.size());
        written = Joined(writes).size();
        // Never more than the limit waits in memory.
        ASSERT_LE(expected.size() - written, kLimit) << "after line " << k;
      }
    }  // the trace writes the rest when it ends
    ASSERT_EQ(Joined(writes), expected);

    std::size_t offset = 0;
    for (std::size_t w = 0; w < writes.size(); ++w) {
      EXPECT_LE(writes[w].size(), kLimit) << "write " << w;
      EXPECT_FALSE(writes[w].empty()) << "write " << w;
      offset += writes[w].size();
      // A write ends at a line end unless it cuts a line longer than the
      // limit.
      if (expected[offset - 1] != '\n') {
        const std::size_t start = expected.rfind('\n', offset - 1);
        const std::size_t begin = start == std::string::npos ? 0 : start + 1;
        const std::size_t end = expected.find('\n', offset - 1);
        EXPECT_GT(end + 1 - begin, kLimit) << "write " << w << " cuts a line that fits";
      }
    }
    // Lines are gathered: a write of whole lines leaves less room than the
    // next line needs.
    if (c.lineBytes.size() > 100) {
      for (std::size_t w = 0; w + 1 < writes.size(); ++w) {
        EXPECT_GT(writes[w].size() + longestFitting, kLimit) << "write " << w;
      }
    }
  }
}

// At each sleep, read and pump point, everything traced before it has been
// handed to the operating system; Flush hands over the rest.
TEST(LinkTraceBufferTest, EverythingBeforeASleepAReadOrAPumpIsWritten) {
  TempDir dir;
  std::vector<std::string> writes;
  platform::LinkTrace trace(std::make_unique<RecordingSink>(writes));
  ObservedDevice device;
  RecordingClock clock;
  HookPump pump;
  platform::TracedDevice tracedDevice(device, trace);
  platform::TracedClock tracedClock(clock, trace);
  platform::TracedPump tracedPump(pump, trace);
  const auto files = platform::MakeNativeFileSystem(EagerWorkers());
  const link::LinkServices link{tracedDevice, tracedClock, EagerWorkers(), tracedPump, *files};

  struct Seen {
    std::string word;  // the blocking point
    int ordinal;       // its count so far
    std::string written;
  };
  std::vector<Seen> seen;
  int sleeps = 0;
  int reads = 0;
  int pumps = 0;
  clock.onSleep = [&](std::uint32_t) { seen.push_back({"sleep", ++sleeps, Joined(writes)}); };
  device.beforeRead = [&] { seen.push_back({"in", ++reads, Joined(writes)}); };
  pump.onPump = [&] { seen.push_back({"pump", ++pumps, Joined(writes)}); };

  const auto file = PatternFile(3 * 4096 + 100);
  const std::string path = dir.Write("f.bin", file);
  ASSERT_EQ(link::Transferfile(link, path.c_str()), link::kTransferred);
  device.inner.QueueInput(Report61({0x01, 0x05, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}));
  std::array<std::uint8_t, link::kListenerBufferSize> buffer{};
  ASSERT_EQ(link::Listener2(link.device, link.clock, buffer.data()), 7);
  link.pump.PumpMessages();
  link::TransmitToDevice(link.device, PatternFile(300));

  std::vector<std::string> expected;
  AddTransferLines(expected, file);
  expected.push_back("in " + TraceHex(Report61({0x01, 0x05, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE})));
  expected.push_back("sleep 1");
  expected.push_back(OutLine({0x02, 0x04, 0xAA, 0xBB, 0x00, 0x00}));
  expected.push_back("pump");
  const std::size_t blockLines = 6;  // 300 bytes in reports of 59
  for (const Bytes& report :
       std::vector<Bytes>(device.inner.sent.end() - blockLines, device.inner.sent.end())) {
    expected.push_back("out " + TraceHex(report));
  }

  ASSERT_EQ(seen.size(), 4u + 1u + 1u + 1u);
  for (const Seen& s : seen) {
    SCOPED_TRACE(s.word + " " + std::to_string(s.ordinal));
    std::vector<std::string> before = LinesThrough(expected, s.word, s.ordinal);
    // A read is traced after it returns; what came before it is written.
    if (s.word == "in") before.pop_back();
    EXPECT_EQ(s.written, JoinLines(before));
  }
  trace.Flush();
  EXPECT_EQ(Joined(writes), JoinLines(expected));
}

// The trace file itself: at every sleep of a transfer it already holds
// every line before the sleep and the sleep's own.
TEST(LinkTraceFileTest, HoldsEveryLineUpToEachSleep) {
  TempDir dir;
  const std::string tracePath = dir.File("trace");
  platform::LinkTrace trace(tracePath);
  ScriptedDevice device;
  RecordingClock clock;
  CountingPump pump;
  platform::TracedDevice tracedDevice(device, trace);
  platform::TracedClock tracedClock(clock, trace);
  const auto files = platform::MakeNativeFileSystem(EagerWorkers());
  const link::LinkServices link{tracedDevice, tracedClock, EagerWorkers(), pump, *files};

  const auto file = PatternFile(5 * 4096);
  const std::string path = dir.Write("f.bin", file);
  std::vector<std::string> atSleep;
  clock.onSleep = [&](std::uint32_t) { atSleep.push_back(ReadText(tracePath)); };
  ASSERT_EQ(link::Transferfile(link, path.c_str()), link::kTransferred);

  std::vector<std::string> expected;
  AddTransferLines(expected, file);
  ASSERT_EQ(atSleep.size(), 5u);
  for (std::size_t k = 0; k < atSleep.size(); ++k) {
    EXPECT_EQ(atSleep[k], JoinLines(LinesThrough(expected, "sleep", static_cast<int>(k + 1))))
        << "at sleep " << k + 1;
  }
}

TEST(LinkTraceFileTest, AReaderMayTruncateTheFileBetweenTwoCalls) {
  TempDir dir;
  const std::string path = dir.File("trace");
  platform::LinkTrace trace(path);
  trace.Line("count", 1);
  trace.Line("open", 0);
  trace.Flush();
  EXPECT_EQ(ReadText(path), "count 1\nopen 0\n");
  std::ofstream(path, std::ios::binary | std::ios::trunc);
  trace.Line("close", 0);
  trace.Flush();
  // Written at the new end: no gap where the old text was.
  EXPECT_EQ(ReadText(path), "close 0\n");
  std::ofstream(path, std::ios::binary | std::ios::app) << "mark\n";
  trace.Line("pump");
  trace.Flush();
  EXPECT_EQ(ReadText(path), "close 0\nmark\npump\n");
}

// A trace file that cannot be opened loses its lines and nothing else; the
// next write tries again.
TEST(LinkTraceFileTest, AFileThatCannotBeOpenedIsTriedAgainAtTheNextWrite) {
  TempDir dir;
  const std::filesystem::path folder = dir.path() / "later";
  const std::string path = (folder / "trace").string();
  platform::LinkTrace trace(path);
  trace.Line("count", 1);
  trace.Flush();
  EXPECT_FALSE(std::filesystem::exists(path));
  std::filesystem::create_directories(folder);
  trace.Line("open", 0);
  trace.Flush();
  EXPECT_EQ(ReadText(path), "open 0\n");
}

}  // namespace
}  // namespace retaillink::testing

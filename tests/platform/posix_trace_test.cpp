// The trace on POSIX systems: a process killed while it blocks in the
// middle of a call leaves every line up to that point in the file; a trace
// that is a FIFO neither holds the library up nor ends the process.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/device_link.hpp"
#include "platform/native/native_backends.hpp"
#include "platform/trace/link_trace.hpp"
#include "platform/trace_lines.hpp"
#include "platform/virtual/virtual_device.hpp"
#include "support/fakes.hpp"
#include "support/temp_dir.hpp"
#include "support/test_workers.hpp"

namespace retaillink::testing {
namespace {

// Blocks the process for good, once it has told the parent through fd.
[[noreturn]] void TellAndHang(int fd) {
  const char byte = 'b';
  (void)!::write(fd, &byte, 1);
  for (;;) ::pause();
}

// The clock and the device of the child: the blockAt-th sleep or read
// never returns (the sleep is traced, the read is not yet).
class HangingClock final : public platform::Clock {
 public:
  HangingClock(int blockAt, int fd) : blockAt_(blockAt), fd_(fd) {}
  void Sleep(std::uint32_t) override {
    if (++sleeps_ == blockAt_) TellAndHang(fd_);
  }

 private:
  int blockAt_;
  int fd_;
  int sleeps_ = 0;
};

class HangingReads final : public platform::CHIDDevice {
 public:
  HangingReads(platform::CHIDDevice& inner, int blockAt, int fd)
      : inner_(inner), blockAt_(blockAt), fd_(fd) {}
  std::uint32_t GetNumHidDevices(std::uint16_t v, std::uint16_t p) override {
    return inner_.GetNumHidDevices(v, p);
  }
  std::uint8_t Open(std::uint32_t i, std::uint16_t v, std::uint16_t p, std::uint16_t n) override {
    return inner_.Open(i, v, p, n);
  }
  bool IsOpened() override { return inner_.IsOpened(); }
  std::uint8_t Close() override { return inner_.Close(); }
  std::uint16_t GetInputReportBufferLength() override {
    return inner_.GetInputReportBufferLength();
  }
  std::uint8_t GetInputReport_Interrupt(std::uint8_t* buffer, std::uint32_t size, std::uint16_t n,
                                        std::uint32_t* got) override {
    if (++reads_ == blockAt_) TellAndHang(fd_);
    return inner_.GetInputReport_Interrupt(buffer, size, n, got);
  }
  std::uint8_t SetOutputReport_Interrupt(const std::uint8_t* buffer,
                                         std::uint32_t length) override {
    return inner_.SetOutputReport_Interrupt(buffer, length);
  }

 private:
  platform::CHIDDevice& inner_;
  int blockAt_;
  int fd_;
  int reads_ = 0;
};

class SilentPump final : public platform::MessagePump {
 public:
  void PumpMessages() override {}
};

// A child process drives the traced link on a virtual device in dir and
// hangs at the chosen sleep or read; the parent kills it there with
// SIGKILL, so nothing of the child runs after that point.
struct KillCase {
  const char* name;
  bool atRead;  // hang at a read instead of a sleep
  int blockAt;  // the ordinal of that sleep or read
  std::function<void(const link::LinkServices&)> run;
  std::function<std::vector<std::string>()> expected;
};

std::vector<std::string> KillAndReadTrace(const TempDir& dir, const KillCase& c) {
  int fds[2];
  if (::pipe(fds) != 0) {
    ADD_FAILURE() << "pipe";
    return {};
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    platform::VirtualDevice virtualDevice(dir.path().string());
    HangingReads device(virtualDevice, c.atRead ? c.blockAt : 0, fds[1]);
    HangingClock clock(c.atRead ? 0 : c.blockAt, fds[1]);
    SilentPump pump;
    platform::LinkTrace trace(dir.File("trace"));
    platform::TracedDevice tracedDevice(device, trace);
    platform::TracedClock tracedClock(clock, trace);
    platform::TracedPump tracedPump(pump, trace);
    const auto files = platform::MakeNativeFileSystem(EagerWorkers());
    c.run(link::LinkServices{tracedDevice, tracedClock, EagerWorkers(), tracedPump, *files});
    ::_exit(3);  // it should have hung before
  }
  ::close(fds[1]);
  char byte = 0;
  const ssize_t got = ::read(fds[0], &byte, 1);
  ::close(fds[0]);
  EXPECT_EQ(got, 1) << "the child ended before it reached its blocking point";
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  return SplitLines(ReadText(dir.File("trace")));
}

TEST(TraceOfAKilledProcessTest, HoldsEveryLineUpToTheLastBlockingPoint) {
  // Twelve chunks: the transfer takes 1.2 s of pacing on a real device.
  const auto file = PatternFile(12 * 4096 - 1000);
  const Bytes ackedReport = Report61({0x01, 0x05, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE});
  const auto send = [&](const std::string& path) {
    return [path](const link::LinkServices& link) {
      link::AttemptConnection(link.device);
      link::DownloadCMD(link, path.c_str(), link::kBillDataDownload);
      link.clock.Sleep(500);
      link::Transferfile(link, path.c_str());
    };
  };
  TempDir dir;
  const std::string path = dir.Write("file.bin", file);
  const auto listen = [](const link::LinkServices& link) {
    link::AttemptConnection(link.device);
    std::array<std::uint8_t, link::kListenerBufferSize> buffer{};
    link::Listener2(link.device, link.clock, buffer.data());
    link::Listener2(link.device, link.clock, buffer.data());
  };

  const KillCase cases[] = {
      {"in the first pause after an announcement", false, 1, send(path),
       [&] { return LinesThrough(SendLines(file, 9), "sleep", 1); }},
      {"in the pause after the seventh chunk", false, 4 + 7, send(path),
       [&] { return LinesThrough(SendLines(file, 9), "sleep", 4 + 7); }},
      {"in the pause after the last chunk", false, 4 + 12, send(path),
       [&] { return SendLines(file, 9); }},
      {"waiting for the second record, after acknowledging the first", true, 2, listen,
       [&] {
         return std::vector<std::string>{"count 1", "open 0", "in " + TraceHex(ackedReport),
                                         "sleep 1", OutLine({0x02, 0x04, 0xAA, 0xBB, 0x00, 0x00})};
       }},
  };
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.File("trace"));
    std::filesystem::remove_all(dir.path() / "received");
    std::ofstream(dir.path() / "input") << TraceHex(ackedReport) << "\n";
    EXPECT_EQ(KillAndReadTrace(dir, c), c.expected());
  }
}

// The reading end of a FIFO, opened without waiting for a writer.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK)) {}
  ~FifoReader() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::string ReadAvailable() {
    std::string text;
    std::array<char, 4096> chunk{};
    for (ssize_t n; (n = ::read(fd_, chunk.data(), chunk.size())) > 0;)
      text.append(chunk.data(), static_cast<std::size_t>(n));
    return text;
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

TEST(TraceToAFifoTest, NobodyReadingDoesNotHoldTheCallAndAReaderGetsTheLaterLines) {
  TempDir dir;
  const std::string path = dir.File("fifo");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  platform::LinkTrace trace(path);
  trace.Line("count", 1);
  trace.Flush();  // would wait for a reader for ever if it opened the FIFO blocking
  FifoReader reader(path);
  ASSERT_TRUE(reader.ok());
  trace.Line("open", 0);
  trace.Flush();
  EXPECT_EQ(reader.ReadAvailable(), "open 0\n");
}

TEST(TraceToAFifoTest, AReaderThatGoesAwayDoesNotEndTheProcess) {
  TempDir dir;
  const std::string path = dir.File("fifo");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  FifoReader reader(path);
  ASSERT_TRUE(reader.ok());
  platform::LinkTrace trace(path);
  trace.Line("count", 1);
  trace.Flush();
  EXPECT_EQ(reader.ReadAvailable(), "count 1\n");
  reader.Close();
  // The write fails with EPIPE; SIGPIPE would end this test program.
  trace.Line("open", 0);
  trace.Flush();
  trace.Line("close", 0);
  trace.Flush();
  sigset_t pending;
  sigemptyset(&pending);
  ASSERT_EQ(::sigpending(&pending), 0);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "a SIGPIPE was left pending";
  sigset_t mask;
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &mask), 0);
  EXPECT_EQ(sigismember(&mask, SIGPIPE), 0) << "SIGPIPE was left blocked";
}

}  // namespace
}  // namespace retaillink::testing

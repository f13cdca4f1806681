// The tool when the device stops taking reports, when a listen waits for
// records, and when SIGINT or SIGTERM stops it: what it says of how far it
// got, and its exit codes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tool/tool_runner.hpp"

extern char** environ;

namespace retaillink::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class ToolOutcomeTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string device = "virtual:" + dir.path().string();

  std::string File(const std::string& name, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    return dir.Write(name, bytes);
  }
  // The goods list of the examples: device files of 3 + 10, 3 + 2 and 3 + 5
  // reports.
  std::string Goods() { return dir.Write("goods.txt", ReadText(RETAILLINK_EXAMPLES "/goods.txt")); }
  std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  }
};

// send and upload with a device that takes none, one, some or all but one
// of their reports: exit 1, and the file, the report refused and what the
// device took of how many.
TEST_F(ToolOutcomeTest, SendAndUploadSayHowFarTheyGot) {
  const std::string file = File("data.bin", 5000);
  struct Case {
    std::string takes;
    std::vector<std::string> args;
    std::string says;
  } const cases[] = {
      {"0",
       {"send", file, "--code", "9"},
       "the device did not take command report 1 of 3 (it is not open, was unplugged or does "
       "not read), and nothing more was sent: the device took 0 of 3 command reports that "
       "announce " +
           file + "; nothing of the file was sent"},
      {"2", {"send", file, "--code", "9"}, "command report 3 of 3"},
      {"3",
       {"send", file, "--code", "9"},
       "the device did not take data report 1 of 86 (it is not open, was unplugged or does not "
       "read), and nothing more was sent: the device took 0 of 86 reports of " +
           file + " (0 of 5000 bytes)\n"},
      {"46",
       {"send", file, "--code", "9"},
       "data report 44 of 86 (it is not open, was unplugged or does not read), and nothing more "
       "was sent: the device took 43 of 86 reports of " +
           file + " (2537 of 5000 bytes): it holds a partial file\n"},
      {"88", {"send", file, "--code", "9"}, "took 85 of 86 reports of " + file + " (4981 of 5000"},
      {"1",
       {"upload", "--code", "3"},
       "upload: the device did not take command report 2 of 3 (it is not open, was unplugged or "
       "does not read), and nothing more was sent: the device took 1 of 3 command reports of "
       "the upload command\n"},
  };
  for (const Case& c : cases) {
    dir.Write("takes", c.takes);
    std::vector<std::string> args{"--device", device};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = RunToolArgs(dir, args);
    EXPECT_EQ(run.exitCode, 1) << c.takes;
    EXPECT_THAT(run.err, HasSubstr(c.says)) << c.takes;
    EXPECT_EQ(run.out, "") << c.takes;
  }
  std::filesystem::remove(dir.File("takes"));
  const ToolRun whole = RunTool(dir, {"--device", device, "send", file, "--code", "9"});
  EXPECT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_EQ(whole.out, "sent " + file + ": 5000 bytes with code 9\n");
}

// The trace reader shows the report the device refused; an out fail line of
// another size is malformed, as an out line is.
TEST_F(ToolOutcomeTest, TheTraceShowsTheReportNotTaken) {
  const std::string file = File("data.bin", 100);
  dir.Write("takes", "4");
  ASSERT_EQ(RunTool(dir, {"--device", device, "send", file, "--code", "9"}).exitCode, 1);
  const ToolRun run = RunTool(dir, {"trace", dir.File("trace")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "device count: 1\n"
            "open: status 0 (opened)\n"
            "command report: bill block file, length 100 (x3), then 1100 ms of sleep\n"
            "data: 1 reports, 59 bytes\n"
            "not taken by the device: data report of 41 bytes\n"
            "4 sleeps, 1100 ms in all\n");
  const std::string bad = dir.Write("bad", "out fail 0204\n");
  const ToolRun malformed = RunTool(dir, {"trace", bad});
  EXPECT_EQ(malformed.exitCode, 4);
  EXPECT_THAT(malformed.err, HasSubstr("an output report of 2 bytes"));
}

TEST_F(ToolOutcomeTest, TheJsonFormsCarryTheCounts) {
  const std::string file = File("data.bin", 5000);
  dir.Write("takes", "46");
  ToolRun run = RunTool(dir, {"--device", device, "send", file, "--code", "9", "--json"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "{\"file\":\"" + file +
                         "\",\"code\":9,\"result\":\"not taken\",\"announcement_reports\":3,"
                         "\"announcement_reports_taken\":3,\"reports\":86,\"reports_taken\":43,"
                         "\"bytes\":5000,\"bytes_taken\":2537}\n");
  dir.Write("takes", "1");
  run = RunTool(dir, {"--device", device, "send", file, "--code", "9", "--json"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.out, HasSubstr("\"announcement_reports_taken\":1,\"reports\":null,"
                                 "\"reports_taken\":0,\"bytes\":null,\"bytes_taken\":0}"));
  std::filesystem::remove(dir.File("takes"));
  run = RunTool(dir, {"--device", device, "send", file, "--code", "9", "--json"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("\"result\":\"sent\",\"announcement_reports\":3,"
                                 "\"announcement_reports_taken\":3,\"reports\":86,"
                                 "\"reports_taken\":86,\"bytes\":5000,\"bytes_taken\":5000}"));
  dir.Write("takes", "2");
  run = RunTool(dir, {"--device", device, "upload", "--code", "3", "--json"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "{\"code\":3,\"result\":\"not taken\",\"reports\":3,\"reports_taken\":2}\n");
}

// The import's download: the file that stopped, how far, and the files
// before and after it.
TEST_F(ToolOutcomeTest, AnImportSaysWhichFileStoppedAndHowFar) {
  const std::string goods = Goods();
  const std::string g = goods + "G", i = goods + "I", l = goods + "L";
  struct Case {
    std::string takes;
    std::string says;
  } const cases[] = {
      {"0",
       "the device did not take command report 1 of 3 (it is not open, was unplugged or "
       "does not read), and nothing more was sent: the device took 0 of 3 command reports "
       "that announce " +
           g + "; no file was sent whole; not sent: " + i + ", " + l +
           " (the device files stay on disk)\n"},
      {"8",
       "the device did not take data report 6 of 10 (it is not open, was unplugged or does "
       "not read), and nothing more was sent: the device took 5 of 10 reports of " +
           g +
           " (295 of 575 bytes): it holds a partial file; no file was sent whole; "
           "not sent: " +
           i + ", " + l},
      {"13",
       "command report 1 of 3 (it is not open, was unplugged or does not read), and "
       "nothing more was sent: the device took 0 of 3 command reports that announce " +
           i + "; sent whole: " + g + "; not sent: " + l},
      {"25",
       "data report 5 of 5 (it is not open, was unplugged or does not read), and nothing "
       "more was sent: the device took 4 of 5 reports of " +
           l + " (236 of 256 bytes): it holds a partial file; sent whole: " + g + ", " + i +
           " (the device files stay on disk)\n"},
  };
  for (const Case& c : cases) {
    dir.Write("takes", c.takes);
    const ToolRun run =
        RunTool(dir, {"--device", device, "import", "goods", goods, "--header", "-q"});
    EXPECT_EQ(run.exitCode, 1) << c.takes;
    EXPECT_THAT(run.err, StartsWith("retaillink: import " + goods + ": the device did not take "))
        << c.takes;
    EXPECT_THAT(run.err, HasSubstr(c.says)) << c.takes;
  }
  // --json: each file's reports and bytes the device took of how many.
  dir.Write("takes", "8");
  const ToolRun json =
      RunTool(dir, {"--device", device, "import", "goods", goods, "--header", "--json"});
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_THAT(json.out, HasSubstr("\"files\":[{\"name\":\"" + g +
                                  "\",\"bytes\":575,\"code\":1,\"state\":\"partly sent\","
                                  "\"reports\":10,\"reports_taken\":5,\"bytes_taken\":295},{"
                                  "\"name\":\"" +
                                  i +
                                  "\",\"bytes\":92,\"code\":4,\"state\":\"not sent\","
                                  "\"reports\":null,\"reports_taken\":null,\"bytes_taken\":"
                                  "null}"));
  std::filesystem::remove(dir.File("takes"));
  const ToolRun whole =
      RunTool(dir, {"--device", device, "import", "goods", goods, "--header", "--json"});
  EXPECT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_THAT(whole.out, HasSubstr("\"state\":\"sent\",\"reports\":5,\"reports_taken\":5,"
                                   "\"bytes_taken\":256}],\"sent\":true}"));
}

TEST_F(ToolOutcomeTest, ADeviceWithoutInputReport1IsRefusedInWords) {
  dir.Write("open-status", "2");
  const ToolRun run = RunTool(dir, {"--device", device, "connect"});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_THAT(run.err,
              StartsWith("retaillink: connect: the open failed: the device's report descriptor "
                         "gives no input report 1, in which its records come (open status 2)\n"));
}

// A listen that got its record even though the device refused the
// acknowledgement: the record is printed, and a warning says the device
// sends it again.
TEST_F(ToolOutcomeTest, ARefusedAcknowledgementIsWarnedOf) {
  dir.Write("input", "0105a1a2a3a4a5\n");
  dir.Write("takes", "0");
  const ToolRun run = RunTool(dir, {"--device", device, "listen", "--decode", "raw"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "7\t0105a1a2a3a4a5\n");
  EXPECT_THAT(run.err, HasSubstr("warning: the device did not take the acknowledgement of "
                                 "record 1; it sends a record it did not see acknowledged again"));
}

TEST_F(ToolOutcomeTest, AnEndlessListenOnAVirtualDeviceThatDoesNotWaitIsRefused) {
  const ToolRun run = RunTool(dir, {"--device", device, "listen", "--tries", "0"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_THAT(run.err, HasSubstr("without RETAILLINK_SLEEP=real the virtual device's reads do "
                                 "not wait"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("trace")) && !ReadText(dir.File("trace")).empty());
  const ToolRun help = RunTool(dir, {"listen", "--help"});
  EXPECT_THAT(help.out, HasSubstr("about 30 s"));
  EXPECT_THAT(help.out, HasSubstr("5.5 minutes"));
}

// ---- The tool as a process that waits, and that is stopped ----------------

struct Process {
  pid_t pid = -1;
  int status = 0;
  rusage usage{};
};

// Starts the tool with extra environment variables; its standard output and
// error go to files of dir.
Process Start(const TempDir& dir, const std::vector<std::string>& args,
              const std::vector<std::string>& environment = {}) {
  std::vector<std::string> argv{RETAILLINK_TOOL_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp;
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  std::vector<std::string> env(environment);
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, dir.File(".stdout").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, dir.File(".stderr").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Process p;
  if (posix_spawn(&p.pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) p.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return p;
}

void Wait(Process& p) {
  while (::wait4(p.pid, &p.status, 0, &p.usage) < 0 && errno == EINTR) {
  }
}

double CpuSeconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A trace the test reads as the tool writes it: a FIFO. Once the marker
// shows, the reading pauses until the test has signalled the tool, so the
// tool, whose trace writes then block, cannot run ahead; then everything is
// read to the end the test writes itself.
class TraceFifo {
 public:
  explicit TraceFifo(const std::string& path) : path_(path) {
    ::mkfifo(path.c_str(), 0600);
    // Read and write: the FIFO always has a writer, so a read waits for the
    // tool's lines instead of ending before the tool has opened it.
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  ~TraceFifo() {
    if (reader_.joinable()) Finish();
    if (fd_ >= 0) ::close(fd_);
  }

  void Read(const std::string& marker) {
    reader_ = std::thread([this, marker] {
      char buf[4096];
      for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) return;
        std::unique_lock<std::mutex> lock(mutex_);
        text_.append(buf, static_cast<std::size_t>(n));
        if (!seen_ && text_.find(marker) != std::string::npos) {
          seen_ = true;
          changed_.notify_all();
          changed_.wait(lock, [this] { return resumed_; });
        }
        if (text_.ends_with(kEnd)) return;
      }
    });
  }
  // Waits until the marker was read; false when it did not come within a
  // minute (the tool went wrong: the test fails rather than hangs).
  bool AwaitMarker() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [this] { return seen_; });
  }
  void Resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    resumed_ = true;
    changed_.notify_all();
  }
  // After the tool has ended: every line it wrote.
  std::string Finish() {
    Resume();
    [[maybe_unused]] const ssize_t n = ::write(fd_, kEnd, sizeof kEnd - 1);
    reader_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    return text_.substr(0, text_.size() - (sizeof kEnd - 1));
  }

 private:
  static constexpr char kEnd[] = "end of test\n";
  std::string path_;
  int fd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  bool seen_ = false;
  bool resumed_ = false;
};

// Stopped in the middle of a transfer: exit 130, and what the device took
// is what the trace shows and the received file holds.
TEST_F(ToolOutcomeTest, SigintStopsASendBetweenTwoReportsAndSaysWhatWasSent) {
  const std::string file = File("big.bin", 204800);
  TraceFifo trace(dir.File("trace.fifo"));
  trace.Read("\nout 02");
  Process p = Start(
      dir, {"--device", device, "--trace", dir.File("trace.fifo"), "send", file, "--code", "9"});
  ASSERT_GT(p.pid, 0);
  EXPECT_TRUE(trace.AwaitMarker());
  ::kill(p.pid, SIGINT);
  trace.Resume();
  Wait(p);
  const std::string lines = trace.Finish();
  ASSERT_TRUE(WIFEXITED(p.status));
  EXPECT_EQ(WEXITSTATUS(p.status), 130);
  const std::size_t sent = Count(lines, "\nout 02");
  const std::size_t received = std::filesystem::file_size(dir.File("received/0001-c09.bin"));
  ASSERT_GT(sent, 0u);
  ASSERT_LT(sent, 3500u);
  EXPECT_EQ(Count(lines, "out fail"), 0u);
  EXPECT_EQ(ReadText(dir.File(".stderr")),
            "retaillink: send " + file + ": stopped by SIGINT while sending " + file +
                ", between two reports: the device took " + std::to_string(sent) +
                " of 3500 reports of " + file + " (" + std::to_string(received) +
                " of 204800 bytes): it holds a partial file\n");
  EXPECT_EQ(ReadText(dir.File("received/0001-c09.bin")), ReadText(file).substr(0, received));
}

TEST_F(ToolOutcomeTest, SigtermStopsAnImportsDownloadAndSaysWhereEachFileStands) {
  std::string text = "key\tgroup\ttext\tt4\tt5\ta6\ta7\ta8\tlot\tlt1\tlt2\ta12\r\n";
  for (int i = 0; i < 3000; ++i)
    text += "k" + std::to_string(i) + "\tg" + std::to_string(i / 4) + "\ttext of goods " +
            std::to_string(i) + "\tc\td\t1.5\t2\t3\tL" + std::to_string(i) + "\tx\ty\t4\r\n";
  const std::string goods = dir.Write("goods.txt", text);
  TraceFifo trace(dir.File("trace.fifo"));
  trace.Read("\nout 02");
  Process p = Start(dir, {"--device", device, "--trace", dir.File("trace.fifo"), "-q", "import",
                          "goods", goods, "--header"});
  ASSERT_GT(p.pid, 0);
  EXPECT_TRUE(trace.AwaitMarker());
  ::kill(p.pid, SIGTERM);
  trace.Resume();
  Wait(p);
  const std::string lines = trace.Finish();
  ASSERT_TRUE(WIFEXITED(p.status));
  EXPECT_EQ(WEXITSTATUS(p.status), 143);
  const std::string err = ReadText(dir.File(".stderr"));
  EXPECT_THAT(err, HasSubstr("retaillink: import " + goods + ": stopped by SIGTERM while sending " +
                             goods + "G, between two reports: the device took " +
                             std::to_string(Count(lines, "\nout 02")) + " of "));
  EXPECT_THAT(err, HasSubstr("it holds a partial file; no file was sent whole; not sent: " + goods +
                             "I, " + goods + "L (the device files stay on disk)\n"));
  EXPECT_TRUE(std::filesystem::exists(goods + "G"));
}

// A listen without end on the virtual device with waiting reads: it waits
// without spinning (a second of waiting takes next to no CPU, and the trace
// gets about one line a second), and SIGINT ends it before its next read.
TEST_F(ToolOutcomeTest, AListenWaitsWithoutSpinningUntilItsTimeOut) {
  Process p = Start(dir, {"--device", device, "listen", "--tries", "0", "--timeout", "1"},
                    {"RETAILLINK_SLEEP=real"});
  ASSERT_GT(p.pid, 0);
  Wait(p);
  ASSERT_TRUE(WIFEXITED(p.status));
  EXPECT_EQ(WEXITSTATUS(p.status), 1);
  EXPECT_EQ(ReadText(dir.File(".stderr")),
            "retaillink: listen: 0 records of 1 read; the time-out of 1 s ran out\n");
  // A process that spins uses the whole second; one that waits, nothing
  // to speak of.
  EXPECT_LT(CpuSeconds(p.usage), 0.3);
  const std::string trace = ReadText(dir.File("trace"));
  EXPECT_GE(Count(trace, "in fail"), 1u);
  EXPECT_LE(Count(trace, "in fail"), 3u);
}

TEST_F(ToolOutcomeTest, SigintStopsAListenBeforeItsNextRead) {
  TraceFifo trace(dir.File("trace.fifo"));
  trace.Read("open 0\n");
  Process p = Start(dir,
                    {"--device", device, "--trace", dir.File("trace.fifo"), "listen", "--tries",
                     "0", "--count", "2"},
                    {"RETAILLINK_SLEEP=real"});
  ASSERT_GT(p.pid, 0);
  EXPECT_TRUE(trace.AwaitMarker());
  ::kill(p.pid, SIGINT);
  trace.Resume();
  Wait(p);
  trace.Finish();
  ASSERT_TRUE(WIFEXITED(p.status));
  EXPECT_EQ(WEXITSTATUS(p.status), 130);
  EXPECT_THAT(ReadText(dir.File(".stderr")),
              HasSubstr("retaillink: listen: stopped by SIGINT: 0 records of 2 read"));
  EXPECT_LT(CpuSeconds(p.usage), 0.3);
}

}  // namespace
}  // namespace retaillink::testing

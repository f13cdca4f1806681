// The tool on a terminal: the progress bar is shown, redrawn at most about
// ten times a second, and -q leaves it out. The tool runs on a
// pseudo-terminal; the bound on the redraws follows from the time the run
// took, so the test waits for nothing but the tool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "tool/tool_runner.hpp"

namespace retaillink::testing {
namespace {

struct TerminalRun {
  int exitCode = -1;
  std::string screen;  // all the tool wrote to the terminal
  double seconds = 0;
};

TerminalRun RunOnTerminal(const std::vector<std::string>& args) {
  TerminalRun run;
  const auto start = std::chrono::steady_clock::now();
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return run;
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(RETAILLINK_TOOL_PATH)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(RETAILLINK_TOOL_PATH, argv.data());
    std::_Exit(127);
  }
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
    run.screen.append(buffer, static_cast<std::size_t>(n));
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::size_t Redraws(const std::string& screen) {
  return static_cast<std::size_t>(std::count(screen.begin(), screen.end(), '\r')) -
         static_cast<std::size_t>(
             std::count(screen.begin(), screen.end(), '\n'));  // the terminal's CR LF
}

TEST(ToolTerminalTest, TheProgressBarIsRedrawnAtMostTenTimesASecond) {
  TempDir dir;
  // A goods list of 30,000 lines: thousands of reads and pump points.
  std::string text = "key\tgroup\tname\tt4\tt5\tprice\r\n";
  for (int i = 0; i < 30000; ++i)
    text += std::to_string(100000 + i) + "\tG" + std::to_string(i % 40) + "\tgoods " +
            std::to_string(i) + "\t\t\t1.50\r\n";
  const std::string file = dir.Write("goods.txt", text);
  const std::string device = "virtual:" + dir.path().string();
  TerminalRun run = RunOnTerminal(
      {"--device", device, "import", "goods", file, "--header", "--separator", "tab"});
  ASSERT_EQ(run.exitCode, 0) << run.screen;
  EXPECT_THAT(run.screen, ::testing::HasSubstr("reading "));
  EXPECT_THAT(run.screen, ::testing::HasSubstr("100%"));
  // Three bars (the text file, the goods and index files; the lot file is
  // empty): each drawn at its start and its end, and between at most once
  // every 100 ms.
  const std::size_t bars = 3;
  const auto bound = static_cast<std::size_t>(2 * bars + run.seconds * 10 + bars);
  EXPECT_LE(Redraws(run.screen), bound) << run.seconds << " s";
  EXPECT_GE(Redraws(run.screen), 2 * bars);
  EXPECT_LT(run.screen.size(), 100 * (bound + 10));

  run = RunOnTerminal(
      {"-q", "--device", device, "import", "goods", file, "--header", "--separator", "tab"});
  ASSERT_EQ(run.exitCode, 0) << run.screen;
  EXPECT_EQ(run.screen, "");
}

}  // namespace
}  // namespace retaillink::testing

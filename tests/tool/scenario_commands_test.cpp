// The ready scenarios of examples/scenarios through the tool: each command
// is a process of its own, and the scenario plays on from one to the next.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tool/tool_runner.hpp"

namespace retaillink::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Plays scenarios and recorded traces against a virtual device whose whole state lies in the files
// of one temporary directory. Play copies a ready scenario there, while the replay command writes
// one from a trace; Run then starts the tool as a new process on that device. Only the directory's
// files link one process to the next, so the order of the Run calls within a test is part of what
// it checks. The trace and received files show what the host sent.
class ToolScenarioTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Built from dir, so dir must stay declared before it: members are initialised in the order of
  // their declaration.
  std::string device = "virtual:" + dir.path().string();

  // copy_file throws if the target exists, so a test can play only one ready scenario in its
  // directory.
  void Play(const std::string& name) {
    std::filesystem::copy_file(std::string(RETAILLINK_EXAMPLES) + "/scenarios/" + name,
                               dir.File("scenario"));
  }
  ToolRun Run(std::initializer_list<std::string> args) {
    std::vector<std::string> all{"--device", device};
    all.insert(all.end(), args);
    return RunToolArgs(dir, all);
  }
};

TEST_F(ToolScenarioTest, EndOfDayUploadPushesFiveTransactionsEachAfterTheAcknowledgement) {
  Play("end-of-day-upload.scenario");
  ToolRun run = Run({"upload", "--code", "3"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  run = Run({"listen", "--count", "5", "--layout", "1"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string expected;
  // Record n carries n in three places: the amount 0.0n, the record number and the seconds. A
  // lost, repeated or swapped record therefore shows in the comparison. The form holds for one
  // digit only.
  for (int n = 1; n <= 5; ++n) {
    expected += "GOODS\t4711\ta\tb\tKG\tno e\t        0.0" + std::to_string(n) +
                "\t       12.34\t7\t53\t" + std::to_string(n) + "\t2026-12-31 18:30:0" +
                std::to_string(n) + "\n";
  }
  EXPECT_EQ(run.out, expected);
  // The scenario has ended: no sixth record.
  run = Run({"listen", "--tries", "1"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.err, HasSubstr("0 of 1 records read"));
}

TEST_F(ToolScenarioTest, GoodsQueryIsAnsweredAndTheSaleFollows) {
  Play("goods-query.scenario");
  ToolRun run = Run({"listen", "--decode", "query"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "4711\t\t\t2\t1\t5\t3\t\t\t\n");
  // Opened again by the next command, the device does not ask again; it
  // waits for the answer.
  run = Run({"listen", "--tries", "1"});
  EXPECT_EQ(run.exitCode, 1);
  run = Run(
      {"answer", "goods", "--text1", "4711", "--text3", "GOODS", "--value1", "12.34", "--send"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  run = Run({"listen"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, StartsWith("GOODS\t4711\t"));
}

TEST_F(ToolScenarioTest, GoodsDownloadUnpluggedEndsTheImportAndTheDeviceIsGone) {
  Play("goods-download-unplugged.scenario");
  const std::string goods = dir.File("goods.txt");
  // Copied first because the import writes its device files beside the list, here goods.txtG.
  std::filesystem::copy_file(std::string(RETAILLINK_EXAMPLES) + "/goods.txt", goods);
  ToolRun run = Run({"-q", "import", "goods", goods, "--header"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.err, HasSubstr("the device did not take data report 4 of 10"));
  // 177 bytes in 3 reports is 59 bytes each; 575 bytes then need nine full reports and one of 44,
  // which makes the 10.
  EXPECT_THAT(run.err, HasSubstr("the device took 3 of 10 reports of " + goods + "G (177 of 575"));
  EXPECT_EQ(std::filesystem::file_size(dir.File("received/0001-c01.bin")), 177u);
  // Nothing has waited since: it is still unplugged, and the tool says
  // that the scenario decides.
  run = Run({"connect"});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_THAT(run.err, HasSubstr("plays " + dir.path().string() + "/scenario"));
}

TEST_F(ToolScenarioTest, ListenerStallIsWaitedOutByThePosListener) {
  Play("listener-stall.scenario");
  ToolRun run = Run({"listen", "--listener", "pos", "--position", "10", "--decode", "raw"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, StartsWith("154\t013b0035a7101112"));
  const std::string trace = ReadText(dir.File("trace"));
  std::size_t fails = 0;
  // Going on one character after each hit misses nothing, since the searched text cannot overlap
  // itself.
  for (std::size_t at = trace.find("in fail\n"); at != std::string::npos;
       at = trace.find("in fail\n", at + 1))
    ++fails;
  EXPECT_EQ(fails, 12u);
}

// Traces the HID rig took with the real backend: replayed, the same
// commands send the same output reports.
TEST_F(ToolScenarioTest, ARigTraceReplaysWithNoDifference) {
  const struct {
    std::string trace;
    std::vector<std::string> command;
    int exitCode;
  } cases[] = {
      {"rig-listener2.trace", {"listen", "--listener", "2", "--decode", "raw", "--count", "2"}, 0},
      {"rig-listener-pos.trace",
       {"listen", "--listener", "pos", "--position", "30", "--decode", "raw"},
       0},
      {"rig-upload-unplugged.trace", {"upload", "--code", "3"}, 1},
  };
  for (const auto& c : cases) {
    const std::string trace = std::string(RETAILLINK_TEST_DATA) + "/" + c.trace;
    // Replay replaces the scenario left by the case before, so the three cases can share one
    // directory. The host command then runs against it, and --check compares the reports it sent
    // with those of the recording.
    ToolRun run = Run({"replay", trace});
    ASSERT_EQ(run.exitCode, 0) << c.trace << run.err;
    std::vector<std::string> host{"--device", device};
    host.insert(host.end(), c.command.begin(), c.command.end());
    run = RunToolArgs(dir, host);
    // The unplugged recording expects exit code 1: the command has to fail again as it did on the
    // rig, and still send the same reports.
    EXPECT_EQ(run.exitCode, c.exitCode) << c.trace << run.err;
    run = Run({"replay", trace, "--check"});
    EXPECT_EQ(run.exitCode, 0) << c.trace << run.out << run.err;
    EXPECT_THAT(run.out, StartsWith("no difference: the host sent the ")) << c.trace;
  }
}

TEST_F(ToolScenarioTest, AHostReportThatDiffersIsNamedAtItsLineWithBoth) {
  const std::string trace = std::string(RETAILLINK_TEST_DATA) + "/rig-listener2.trace";
  ASSERT_EQ(Run({"replay", trace}).exitCode, 0);
  // Listener3t acknowledges bytes 30 and 31 where Listener2 took 11 and 12.
  ASSERT_EQ(Run({"listen", "--listener", "3t", "--decode", "raw", "--count", "2"}).exitCode, 0);
  ToolRun run = Run({"replay", trace, "--check"});
  EXPECT_EQ(run.exitCode, 1);
  // In this record the byte at index i is i + 14: indexes 11 and 12 give 19 1a, indexes 30 and 31
  // give 2c 2d. The two line numbers differ because each counts in its own file, the recording and
  // the new trace.
  EXPECT_THAT(run.out, StartsWith(trace + ":6: recorded out 02041011191a00"));
  EXPECT_THAT(run.out, HasSubstr("\n" + dir.File("trace") + ":5: sent     out 020410112c2d00"));
  EXPECT_EQ(run.err,
            "retaillink: replay: the host's output report 1 differs from the one "
            "recorded at line 6 of " +
                trace + "\n");
  // A host that sent nothing misses the first report.
  ASSERT_EQ(Run({"replay", trace}).exitCode, 0);
  run = Run({"replay", trace, "--check"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.err, HasSubstr("the host sent 0 output reports: the trace's report 1 (line 6"));
}

// The trace's name goes into the scenario's first comment: a line end in
// it does not make a rule.
TEST_F(ToolScenarioTest, TheTracesNameCannotAddARule) {
  const std::string trace = dir.File("shop\nwhen open then detach 9000\n.trace");
  std::filesystem::copy_file(std::string(RETAILLINK_TEST_DATA) + "/rig-listener2.trace", trace);
  ASSERT_EQ(Run({"replay", trace}).exitCode, 0);
  const std::string scenario = ReadText(dir.File("scenario"));
  // Each line end in the name appears as a question mark, so the whole name stays inside the one
  // comment line.
  EXPECT_THAT(scenario,
              StartsWith("# The replay of " + dir.File("shop?when open then detach 9000?.trace")));
  EXPECT_THAT(scenario, Not(HasSubstr("\nwhen open then detach")));
  // A detach rule on open would have made this connect fail.
  EXPECT_EQ(Run({"connect"}).exitCode, 0);
}

TEST_F(ToolScenarioTest, ATraceWithALineOfNoKindIsRefusedWithItsLine) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"count 1\nopen 0\nhello\n", ":3: \"hello\" is no trace line"},
      {"count 1\n\n", ":2: an empty line is no trace line"},
      {"out 0204\n", ":1: \"out 0204\" holds no report of 61 to 61 bytes"},
      {"in 01zz\n", ":1: \"in 01zz\" holds no report of 61 to 100 bytes"},
      {"sleep -1\n", ":1: \"sleep -1\" is no trace line"},
      {std::string(600, 'a'), ":1: the line is longer than any trace line"},
  };
  for (const auto& c : cases) {
    const std::string trace = dir.Write("bad.trace", c.text);
    ToolRun run = Run({"replay", trace});
    // The message is cut to 20 characters because one case is 600 long.
    EXPECT_EQ(run.exitCode, 4) << c.text.substr(0, 20);
    EXPECT_EQ(run.err, "retaillink: replay: " + trace + c.error + "\n") << c.text.substr(0, 20);
    // The trace has to be refused before anything is written, even when its first lines are good,
    // as in the first case.
    EXPECT_FALSE(std::filesystem::exists(dir.File("scenario")));
  }
}

}  // namespace
}  // namespace retaillink::testing

// devices, and what every subcommand says when the device cannot be used:
// which case it is, the reason and what to do, with exit code 3.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tool/tool_runner.hpp"

namespace retaillink::testing {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Runs the tool's subcommands and checks exit code, output and error text together. Most runs use
// a virtual device whose state is files in the test's own temporary folder, so a test sets up a
// case by writing or removing files there before the next run. The folder name is taken from the
// temporary directory and the device argument from the folder name; members are initialized in the
// order they are declared, so that order has to stay. The last test turns to the HID backend and
// accepts what the machine offers, with a device or without.
class ToolDevicesTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string folder = dir.path().string();
  std::string device = "virtual:" + folder;
};

TEST_F(ToolDevicesTest, ListsTheVirtualDevicesState) {
  // The folder is still empty, so the line shows the defaults, among them an input length of 61.
  ToolRun run = RunTool(dir, {"--device", device, "devices"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, device +
                         "  attached 1  open-status 0  input-length 61  queued input reports 0  "
                         "received files 0  can open: yes\n");
  EXPECT_EQ(run.err, "");

  // Two lines in the queue file become queued_reports 2 below, and the single file under received
  // becomes received_files 1.
  dir.Write("input", "0102\n0103\n");
  dir.Write("input-length", "64");
  std::filesystem::create_directory(dir.File("received"));
  dir.Write("received/0001-c01.bin", "x");
  run = RunTool(dir, {"--device", device, "devices", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "{\"device\":\"" + device + "\",\"folder\":\"" + folder +
                         "\",\"attached\":1,\"open_status\":0,\"input_length\":64,"
                         "\"queued_reports\":2,\"received_files\":1,\"can_open\":true}\n");
  // Listing touches nothing: no trace, the queue stays.
  EXPECT_FALSE(std::filesystem::exists(dir.File("trace")));
  EXPECT_EQ(ReadText(dir.File("input")), "0102\n0103\n");
}

// What the list says of the device agrees with the exit code: a device
// that cannot be opened is never shown as one that can.
TEST_F(ToolDevicesTest, TheListAgreesWithTheExitCode) {
  // A null pointer means the file is absent, which is not the same as holding 0: without an
  // attached file one device is there, with 0 none is. The last row sets both faults and expects
  // the count to be named, not status 3.
  struct Case {
    const char* attached;
    const char* openStatus;
    std::string canOpen;
    int exitCode;
  } const cases[] = {
      {nullptr, nullptr, "yes", 0},
      {"0", nullptr, "no (none is attached)", 3},
      {"2", nullptr, "no (2 are attached)", 3},
      {"x", nullptr, "no (none is attached)", 3},
      {"1", "3", "no (the open fails with status 3)", 3},
      {"0", "3", "no (none is attached)", 3},
  };
  for (const Case& c : cases) {
    // Both files go before each case, or a value from the row before would leak into a row that
    // leaves it out. Removing a file that does not exist is no error here.
    std::filesystem::remove(dir.File("attached"));
    std::filesystem::remove(dir.File("open-status"));
    if (c.attached) dir.Write("attached", c.attached);
    if (c.openStatus) dir.Write("open-status", c.openStatus);
    ToolRun run = RunTool(dir, {"--device", device, "devices"});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.canOpen;
    // The list is printed even when the exit code is 3. Matching up to the line feed makes sure
    // that nothing follows the reason.
    EXPECT_THAT(run.out, HasSubstr("  can open: " + c.canOpen + "\n")) << c.canOpen;
    run = RunTool(dir, {"--device", device, "devices", "--json"});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.canOpen;
    EXPECT_THAT(run.out, HasSubstr(std::string("\"can_open\":") +
                                   (c.exitCode == 0 ? "true" : "false") + "}\n"))
        << c.canOpen;
  }
}

TEST_F(ToolDevicesTest, EachFailureSaysItsCaseAndWhatToDo) {
  struct Case {
    const char* file;
    const char* content;
    std::string error;
    std::string hint;
  } cases[] = {
      {"attached", "0",
       "not exactly one device is attached: none is (" + folder + "/attached holds '0')",
       "hint: the virtual device counts what its attached file says: echo 1 > " + folder +
           "/attached"},
      {"attached", "2",
       "not exactly one device is attached: 2 are (" + folder + "/attached holds '2')",
       "hint: the virtual device counts what its attached file says: echo 1 > " + folder +
           "/attached"},
      {"open-status", "3", "the open failed: status 3 (" + folder + "/open-status holds '3')",
       "hint: the virtual device opens when its open-status file holds 0 or is missing: rm " +
           folder + "/open-status"},
  };
  // The send run names a file that exists, so a missing input cannot be what stops it.
  const std::string file = dir.Write("data.bin", "abc");
  for (const Case& c : cases) {
    dir.Write(c.file, c.content);
    // The first element spells out its type so that the bare brace lists after it become vectors
    // of strings too. Each args is a copy, because the elements of an initializer list are const
    // and the loop inserts into it.
    for (auto args : {std::vector<std::string>{"connect"},
                      {"listen"},
                      {"send", file, "--code", "1"},
                      {"upload", "--code", "3"},
                      {"answer", "lot", "--text1", "L", "--send"}}) {
      // Has to be taken before the insert below, which moves the subcommand from index 0 to index
      // 2. For answer the error also names the kind, as in "answer lot".
      const std::string sub = args[0] == "answer" ? "answer lot" : args[0];
      args.insert(args.begin(), {"--device", device});
      const ToolRun run = RunToolArgs(dir, args);
      EXPECT_EQ(run.exitCode, 3) << sub << " " << c.error;
      // The whole error output is compared, so it is exactly two lines: the error and its hint.
      EXPECT_EQ(run.err, "retaillink: " + sub + ": " + c.error + "\n" + c.hint + "\n");
      EXPECT_EQ(run.out, "");
    }
    // Run outside the loop, which expects empty standard output, whereas devices prints its list
    // even when it fails.
    const ToolRun run = RunTool(dir, {"--device", device, "devices"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.err, "retaillink: devices: " + c.error + "\n" + c.hint + "\n");
    // Leaves one fault per case: an attached file still holding 2 would hide the open-status case
    // that follows.
    std::filesystem::remove(dir.File(c.file));
  }
  // Checked once after all the runs: send, upload and answer left no received folder behind.
  EXPECT_FALSE(std::filesystem::exists(dir.File("received")));
}

TEST_F(ToolDevicesTest, AnImportThatCannotDownloadSaysWhyAndKeepsItsFiles) {
  const std::string text = dir.Write("base.txt", "A,BB,CCC\r\n");
  dir.Write("attached", "0");
  const ToolRun run = RunTool(dir, {"--device", device, "import", "base", text, "--code", "7"});
  // The exit code reports the device failure although the build part of the import succeeded.
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_THAT(run.err, HasSubstr("retaillink: import " + text +
                                 ": the device cannot be opened, so nothing is downloaded (the "
                                 "device files are built): not exactly one device is attached: "
                                 "none is (" +
                                 folder + "/attached holds '0')\n"));
  // The device file's name is the text file's path with a letter added, here base.txtD. It must
  // survive the failed download.
  EXPECT_TRUE(std::filesystem::exists(text + "D"));
}

// The real backend: on a machine without the device the case is "none";
// with one, it is listed with its path and strings. With --json the list
// is one JSON array, also when it is empty.
TEST_F(ToolDevicesTest, ListsTheHidDevicesOrSaysThereAreNone) {
  const ToolRun run = RunTool(dir, {"--device", "hid", "devices", "--json"});
  if (run.exitCode == 0) {
    // MatchesRegex has to match the whole output, so this accepts a single line with a non-empty
    // array and nothing around it.
    EXPECT_THAT(run.out,
                MatchesRegex("\\[\\{\"device\":\"hid\",\"path\":\"[^\"]+\",\"vendor_id\":\"10c4\","
                             "\"product_id\":\"8258\",.*\"can_open\":true,.*\\}\\]\n"));
  } else {
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_THAT(run.err, AllOf(HasSubstr("retaillink: devices: "), HasSubstr("hint: ")));
    // The optional group allows both an empty array and one with entries, since a device that is
    // listed but cannot be opened also ends in exit code 3.
    EXPECT_THAT(run.out, MatchesRegex("\\[(\\{.*\\})?\\]\n"));
    // Only the empty list fixes which message must appear; with entries the reason depends on the
    // machine.
    if (run.out == "[]\n") {
      EXPECT_THAT(run.err, HasSubstr("not exactly one device is attached: none is (no HID device "
                                     "has the library's ids 10c4:8258)"));
    }
  }
  // Success is left unchecked because a usable device may be attached; a failure must be exit code
  // 3 and name the subcommand.
  const ToolRun connect = RunTool(dir, {"connect"});
  if (connect.exitCode != 0) {
    EXPECT_EQ(connect.exitCode, 3);
    EXPECT_THAT(connect.err, HasSubstr("retaillink: connect: "));
  }
}

}  // namespace
}  // namespace retaillink::testing

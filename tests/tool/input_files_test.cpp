// The files that inspect, trace and feed --file read, run as a user runs
// them: what is no regular file is refused at once with its kind (a FIFO
// with no writer does not hold the tool), and a file beside an inspected
// one that is no regular file is passed over with a warning.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tool/tool_runner.hpp"

namespace retaillink::testing {
namespace {

using ::testing::HasSubstr;

// A refusal that waited for a FIFO's writer would be cut off here.
const std::string kTimeLimit = "timeout -k 5 60";

TEST(ToolInputFilesTest, WhatIsNoRegularFileIsRefusedAtOnceWithItsKind) {
  TempDir dir;
  const std::string device = "virtual:" + dir.path().string();
  const std::string fifo = dir.File("pipeG");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir.File("folderG"));
  struct File {
    std::string path;
    std::string kind;
  } const files[] = {
      {fifo, "a FIFO (named pipe)"},
      {dir.File("folderG"), "a directory"},
      {"/dev/zero", "a character device"},
  };
  for (const File& f : files) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"inspect", "--kind", "goods", f.path},
          {"trace", f.path},
          {"--device", device, "feed", "--file", f.path}}) {
      const std::string sub = args[0] == "--device" ? "feed" : args[0];
      const ToolRun run = RunToolArgs(dir, args, kTimeLimit);
      EXPECT_EQ(run.exitCode, 4) << sub << " " << f.path;
      EXPECT_EQ(run.err,
                "retaillink: " + sub + ": " + f.path + " is " + f.kind + ", not a regular file\n");
      EXPECT_EQ(run.out, "");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("input")));
  // A name that is not there is a usage error, as before.
  const ToolRun run = RunTool(dir, {"trace", dir.File("missing")});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_THAT(run.err, HasSubstr("File does not exist: " + dir.File("missing")));
}

TEST(ToolInputFilesTest, AFileBesideTheInspectedOneThatIsNoRegularFileIsPassedOver) {
  TempDir dir;
  const std::string text = dir.File("goods.txt");
  std::filesystem::copy_file(std::string(RETAILLINK_EXAMPLES) + "/goods.txt", text);
  ASSERT_EQ(RunTool(dir, {"--device", "virtual:" + dir.path().string(), "-q", "import", "goods",
                          text, "--header", "--build-only"})
                .exitCode,
            0);
  const ToolRun whole = RunTool(dir, {"inspect", text + "G"});
  ASSERT_EQ(whole.exitCode, 0) << whole.err;

  std::filesystem::remove(text + "I");
  ASSERT_EQ(::mkfifo((text + "I").c_str(), 0600), 0);
  std::filesystem::remove(text + "L");
  std::filesystem::create_directory(text + "L");
  const ToolRun run = RunToolArgs(dir, std::vector<std::string>{"inspect", text + "G"}, kTimeLimit);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, whole.out);
  EXPECT_EQ(run.err, "retaillink: inspect: warning: " + text +
                         "I is a FIFO (named pipe), not a regular file: it is not read\n"
                         "retaillink: inspect: warning: " +
                         text + "L is a directory, not a regular file: it is not read\n");
}

}  // namespace
}  // namespace retaillink::testing

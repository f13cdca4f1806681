// What inspect keeps of a whole goods file, the table of its record
// offsets, and the files it reads: refused at once when they are no
// regular file, and never read past the size they had when opened.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "device_file_view.hpp"
#include "input_file.hpp"
#include "support/temp_dir.hpp"
#include "tool.hpp"

namespace retaillink::tool {
namespace {

using ::testing::HasSubstr;

TEST(RecordOffsetsTest, FindsTheRecordAtEveryOffsetAndNoneBetween) {
  // Offsets as the steps between records make them: a goods file's short
  // steps across groups of 64, the longest step a group holds and the
  // first one it does not, pages of fill passed over, and a file above 4
  // GiB; more records than one piece of the table holds.
  struct Case {
    const char* name;
    std::vector<std::uint64_t> steps;  // repeated until `count` offsets
    std::size_t count;
  } const cases[] = {
      {"GoodsRecords", {62, 71, 299, 30}, 70000},
      {"LongestStepInAGroup", {0xFFFF, 2}, 300},
      {"StepsAGroupDoesNotHold", {0x10000, 28, 0x10001}, 300},
      {"BeyondFourGiB", {1ull << 32, 4096}, 150},
  };
  for (const Case& c : cases) {
    std::vector<std::uint64_t> offsets{7};
    while (offsets.size() < c.count)
      offsets.push_back(offsets.back() + c.steps[offsets.size() % c.steps.size()]);
    RecordOffsets table;
    for (const std::uint64_t o : offsets) table.Add(o);
    ASSERT_EQ(table.Count(), offsets.size()) << c.name;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      ASSERT_EQ(table.At(i), offsets[i]) << c.name << " " << i;
      ASSERT_EQ(table.Find(offsets[i]), i) << c.name << " " << i;
      ASSERT_EQ(table.Find(offsets[i] + 1), std::nullopt) << c.name << " " << i;
    }
    EXPECT_EQ(table.Find(0), std::nullopt) << c.name;
    EXPECT_EQ(table.Find(offsets.front() - 1), std::nullopt) << c.name;
    EXPECT_EQ(table.Find(offsets.back() + 4096), std::nullopt) << c.name;
  }
  EXPECT_EQ(RecordOffsets().Find(0), std::nullopt);
}

class InputFileTest : public ::testing::Test {
 protected:
  testing::TempDir dir;

  // The failure that opening path raises.
  Failure OpenFailure(const std::string& path) {
    try {
      InputFile::Open(path);
    } catch (const Failure& f) {
      return f;
    }
    ADD_FAILURE() << path << " opened";
    return Failure{""};
  }
};

TEST_F(InputFileTest, WhatIsNoRegularFileIsRefusedWithItsKind) {
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string kind;
  } const cases[] = {
      {fifo, "a FIFO (named pipe)"},  // no writer: the open must not wait for one
      {dir.path().string(), "a directory"},
      {"/dev/null", "a character device"},
  };
  for (const Case& c : cases) {
    const Failure f = OpenFailure(c.path);
    EXPECT_EQ(f.message, c.path + " is " + c.kind + ", not a regular file");
    EXPECT_EQ(f.exitCode, kExitBadData) << c.path;
  }
  const std::string missing = dir.File("missing");
  EXPECT_FALSE(InputFile::OpenIfPresent(missing).has_value());
  const Failure f = OpenFailure(missing);
  EXPECT_EQ(f.message, "cannot read " + missing + ": No such file or directory");
  EXPECT_EQ(f.exitCode, kExitFailed);
}

TEST_F(InputFileTest, ReadsNoMoreThanTheSizeAtOpeningAndSaysWhenTheFileShrank) {
  const std::string path = dir.Write("f", "0123456789");
  const InputFile file = InputFile::Open(path);
  ASSERT_EQ(file.Size(), 10u);
  dir.Write("f", std::string("0123456789ABCDEF"));  // grown: the rest is not read
  std::vector<std::uint8_t> buffer(64);
  const auto bytes = file.ReadAt(4, buffer);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "456789");
  EXPECT_TRUE(file.ReadAt(10, buffer).empty());

  std::filesystem::resize_file(path, 6);
  try {
    file.ReadAt(4, buffer);
    ADD_FAILURE() << "a shrunk file read as whole";
  } catch (const Failure& f) {
    EXPECT_THAT(f.message, HasSubstr(path + " became shorter while it was read: 10 bytes when it "
                                            "was opened, 6 now"));
    EXPECT_EQ(f.exitCode, kExitFailed);
  }
}

}  // namespace
}  // namespace retaillink::tool

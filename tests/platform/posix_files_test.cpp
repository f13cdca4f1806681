// Removing files on POSIX: the name is gone when Remove returns, whatever
// happens to the file's blocks afterwards, and every descriptor the removal
// kept is closed once the removals are settled, and by the time the file
// system goes.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/native/native_backends.hpp"
#include "platform/seams/file_system.hpp"
#include "support/test_workers.hpp"

namespace retaillink::testing {
namespace {

namespace fs = std::filesystem;

class PosixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("posix_files_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(folder_ / "read-only", fs::perms::owner_all, ignored);
    fs::remove_all(folder_, ignored);
  }
  std::string At(const std::string& name) const { return (folder_ / name).string(); }
  void Write(const std::string& name, std::size_t bytes) const {
    std::ofstream(At(name), std::ios::binary) << std::string(bytes, 'x');
  }
  static std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
  }

  fs::path folder_;
};

TEST_F(PosixFilesTest, RemoveTakesTheNameAtOnceAndRefusesWhatItMustNotDelete) {
  auto files = platform::MakeNativeFileSystem(EagerWorkers());
  Write("plain", 1 << 20);
  Write("target", 10);
  fs::create_symlink(At("target"), At("link"));
  fs::create_directory(At("folder"));
  Write("read-only", 10);
  fs::permissions(At("read-only"), fs::perms::owner_read);

  EXPECT_TRUE(files->Remove(At("plain")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(At("plain"))));
  // A link goes, what it leads to stays.
  EXPECT_TRUE(files->Remove(At("link")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(At("link"))));
  EXPECT_EQ(fs::file_size(At("target")), 10u);

  EXPECT_FALSE(files->Remove(At("folder")));
  EXPECT_TRUE(fs::is_directory(At("folder")));
  EXPECT_FALSE(files->Remove(At("read-only")));
  EXPECT_TRUE(fs::exists(At("read-only")));
  EXPECT_FALSE(files->Remove(At("missing")));
  // The name may be used again at once.
  EXPECT_NE(files->CreateNew(At("plain")), nullptr);
}

TEST_F(PosixFilesTest, EveryDescriptorARemovalKeptIsClosedOnceSettledAndWhenTheFileSystemGoes) {
  const std::size_t before = OpenDescriptors();
  const auto removeFifty = [&](platform::FileSystem& files, const std::string& prefix) {
    for (int i = 0; i < 50; ++i) {
      const std::string name = prefix + std::to_string(i);
      Write(name, 4096);
      ASSERT_TRUE(files.Remove(At(name)));
    }
  };
  {
    auto files = platform::MakeNativeFileSystem(EagerWorkers());
    removeFifty(*files, "settled");
    files->SettleRemovals();
    EXPECT_EQ(OpenDescriptors(), before);
    removeFifty(*files, "left");
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

// The closes go to one job, started with the first removal; where the
// workers have no thread, each removal closes its descriptor itself.
TEST_F(PosixFilesTest, RemovalsCloseOnOneJobOrAtOnceWithoutAThread) {
  const std::size_t before = OpenDescriptors();
  for (const bool threads : {true, false}) {
    CountingWorkers workers(threads ? LibraryWorkers() : InlineWorkers());
    auto files = platform::MakeNativeFileSystem(workers);
    for (int i = 0; i < 20; ++i) {
      const std::string name = "removed" + std::to_string(i);
      Write(name, 4096);
      ASSERT_TRUE(files->Remove(At(name)));
      if (!threads) {
        EXPECT_EQ(OpenDescriptors(), before) << i;
      }
    }
    files->SettleRemovals();
    EXPECT_EQ(OpenDescriptors(), before) << threads;
    EXPECT_EQ(workers.started, threads ? 1 : 0);
  }
}

TEST_F(PosixFilesTest, AChildMadeAfterARemovalEndsWithoutWaitingForTheParentsThread) {
  auto files = platform::MakeNativeFileSystem(EagerWorkers());
  Write("before", 4096);
  ASSERT_TRUE(files->Remove(At("before")));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child removes a file too and then lets its copy of the file system
    // go: neither may wait for a thread that is not in this process.
    std::ofstream(At("in-child")) << "x";
    const bool removed = files->Remove(At("in-child"));
    files.reset();
    ::_exit(removed && !fs::exists(At("in-child")) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace retaillink::testing

// The virtual device where POSIX gives the faults: processes sharing one
// folder, folders and files that become read-only, FIFOs in the folder.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "platform/virtual_device_bench.hpp"

namespace retaillink::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Root writes into a read-only folder regardless. While this lives, the
// calling thread works without the capabilities that override file
// permissions, as any other user does.
class WithoutPermissionOverride {
 public:
  WithoutPermissionOverride() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2];
    std::memcpy(reduced, saved_, sizeof reduced);
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
      reduced[cap / 32].effective &= ~(1u << (cap % 32));
    active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~WithoutPermissionOverride() {
    if (active_) ::syscall(SYS_capset, &header_, saved_);
  }
  WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
  WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

// Whether this process can still create a file in folder.
bool CanCreateIn(const std::string& folder) {
  const std::string probe = folder + "/probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

class VirtualDevicePosixTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string Folder(const std::string& name) const {
    fs::create_directory(dir.path() / name);
    return dir.File(name);
  }
};

TEST_F(VirtualDevicePosixTest, AReceivedFolderMadeReadOnlyDuringADownloadIsRecorded) {
  VirtualDeviceBench good(Folder("good")), bad(Folder("bad"));
  const std::string goods = Payload("goods", 5000), index = Payload("index", 700);
  ASSERT_EQ(bad.Download(goods, 1), good.Download(goods, 1));

  const std::string received = bad.folder + "/received";
  ASSERT_EQ(::chmod(received.c_str(), 0555), 0);
  std::vector<int> results[2];
  {
    WithoutPermissionOverride asAUser;
    if (CanCreateIn(received)) {
      ::chmod(received.c_str(), 0755);
      GTEST_SKIP() << "this process writes into read-only folders";
    }
    // Announced while the folder could still take it, sent after.
    bad.files.Put("index.bin", index);
    results[0].push_back(link::DownloadCMD(bad.Link(), "index.bin", 4));
    results[0].push_back(link::Transferfile(bad.Link(), "index.bin"));
  }
  ASSERT_EQ(::chmod(received.c_str(), 0755), 0);
  good.files.Put("index.bin", index);
  results[1].push_back(link::DownloadCMD(good.Link(), "index.bin", 4));
  results[1].push_back(link::Transferfile(good.Link(), "index.bin"));

  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(bad.TraceLines(), good.TraceLines());
  EXPECT_EQ(ReadText(bad.folder + "/received/0001-c01.bin"), goods);
  EXPECT_FALSE(fs::exists(bad.folder + "/received/0002-c04.bin"));
  EXPECT_EQ(ReadText(good.folder + "/received/0002-c04.bin"), index);
  EXPECT_THAT(bad.Errors(), ElementsAre("cannot write received/0002-c04.bin: " +
                                        std::generic_category().message(EACCES)));
  EXPECT_THAT(good.Errors(), IsEmpty());
}

TEST_F(VirtualDevicePosixTest, AnInputThatCannotBeRewrittenIsRecorded) {
  platform::VirtualDevice device(dir.path().string());
  ASSERT_EQ(device.Open(0, 0x10C4, 0x8258, 0), 0);
  const std::string input = dir.Write("input", "0102\n0304\n");
  ASSERT_EQ(::chmod(input.c_str(), 0444), 0);
  Bytes report(61);
  std::uint32_t got = 0;
  {
    WithoutPermissionOverride asAUser;
    if (const int fd = ::open(input.c_str(), O_WRONLY); fd >= 0) {
      ::close(fd);
      GTEST_SKIP() << "this process writes into read-only files";
    }
    EXPECT_EQ(device.GetInputReport_Interrupt(report.data(), 61, 1, &got), 0);
  }
  EXPECT_EQ(report, Report61({0x01, 0x02}));
  // The line could not be taken from the file: the next read gets it again.
  EXPECT_EQ(ReadText(input), "0102\n0304\n");
  EXPECT_THAT(VirtualDeviceBench::Lines(ReadText(dir.File("errors"))),
              ElementsAre("cannot write input: " + std::generic_category().message(EACCES)));
}

TEST_F(VirtualDevicePosixTest, FifosInTheFolderAreFaultsAndDoNotBlock) {
  for (const char* name : {"attached", "open-status", "input"})
    ASSERT_EQ(::mkfifo(dir.File(name).c_str(), 0644), 0) << name;
  platform::VirtualDevice device(dir.path().string());
  EXPECT_EQ(device.GetNumHidDevices(0x10C4, 0x8258), 0u);
  EXPECT_EQ(device.Open(0, 0x10C4, 0x8258, 0), 1);
  fs::remove(dir.File("open-status"));
  ASSERT_EQ(device.Open(0, 0x10C4, 0x8258, 0), 0);
  Bytes report(61);
  std::uint32_t got = 0;
  EXPECT_NE(device.GetInputReport_Interrupt(report.data(), 61, 1, &got), 0);
}

// A host may remove a received file while it is collected; what arrives
// for it then is recorded, and never goes into another file under its name.
// (Windows keeps the name of a removed file that is still open, and Wine
// does not say that it is to be removed.)
TEST_F(VirtualDevicePosixTest, AReceivedFileRemovedOrReplacedWhileCollectedIsRecorded) {
  VirtualDeviceBench bench(Folder("device"));
  ASSERT_EQ(link::AttemptConnection(bench.traced), 0);
  const std::string content = Payload("goods", 200);
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(content.data()), 200);
  const std::string first = bench.folder + "/received/0001-c01.bin";
  const std::string second = bench.folder + "/received/0002-c01.bin";

  ASSERT_EQ(link::DownloadDATA(bench.Link(), 200, 1), 0);
  link::TransmitToDevice(bench.traced, bytes.first(100));
  ASSERT_EQ(ReadText(first), content.substr(0, 100));
  ASSERT_TRUE(std::filesystem::remove(first));
  { std::ofstream(first) << "another's"; }
  link::TransmitToDevice(bench.traced, bytes.subspan(100));
  EXPECT_EQ(ReadText(first), "another's");

  ASSERT_EQ(link::DownloadDATA(bench.Link(), 200, 1), 0);
  link::TransmitToDevice(bench.traced, bytes.first(100));
  ASSERT_TRUE(std::filesystem::remove(second));
  link::TransmitToDevice(bench.traced, bytes.subspan(100));
  EXPECT_FALSE(std::filesystem::exists(second));

  const auto errors = bench.Errors();
  ASSERT_EQ(errors.size(), 2u) << ReadText(bench.folder + "/errors");
  EXPECT_EQ(errors[0], "cannot write received/0001-c01.bin: it was removed while it was received");
  EXPECT_EQ(errors[1], "cannot write received/0002-c01.bin: it was removed while it was received");
}

// Downloads of process p into folder, as one host program downloads its
// device files; the exit code of the process.
int DownloadMany(const std::string& folder, int p, int downloads) {
  platform::VirtualDevice device(folder);
  if (device.Open(0, 0x10C4, 0x8258, 0) != 0) return 1;
  for (int i = 0; i < downloads; ++i) {
    const std::string content =
        Payload(std::to_string(p) + "." + std::to_string(i), static_cast<std::size_t>(150 + i % 7));
    const link::Report command =
        link::CommandReport(link::kBillDownload, static_cast<std::uint32_t>(content.size()));
    for (int repeat = 0; repeat < 3; ++repeat) device.SetOutputReport_Interrupt(command.data(), 61);
    link::TransmitToDevice(
        device, std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
  }
  return 0;
}

TEST_F(VirtualDevicePosixTest, ProcessesSharingAFolderNeverShareAReceivedFile) {
  constexpr int kProcesses = 2;
  constexpr int kDownloads = 200;
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // All begin together, when the test closes its end of the pipe.
      ::close(start[1]);
      char go;
      while (::read(start[0], &go, 1) < 0 && errno == EINTR) {
      }
      ::_exit(DownloadMany(dir.path().string(), p, kDownloads));
    }
    children.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  std::multiset<std::string> expected, got;
  for (int p = 0; p < kProcesses; ++p)
    for (int i = 0; i < kDownloads; ++i)
      expected.insert(Payload(std::to_string(p) + "." + std::to_string(i),
                              static_cast<std::size_t>(150 + i % 7)));
  for (const auto& entry : fs::directory_iterator(dir.path() / "received"))
    got.insert(ReadText(entry.path().string()));
  // Every download complete in a file of its own: none merged, none lost.
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  EXPECT_FALSE(fs::exists(dir.File("errors")));
}

}  // namespace
}  // namespace retaillink::testing

// Faults of real files, through the platform's own file backend: a text
// file or a device file cut short on disk while the library reads it; on
// Windows, device files that are read-only or held open by another program
// and text files locked against reading; on POSIX systems, a full disk and
// a file that is a pipe.
#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <utility>

#include "fault/fault_seams.hpp"
#include "import/device_file.hpp"
#include "support/temp_dir.hpp"

namespace retaillink::testing {
namespace {

// Calls the hook at its first pump point only.
class HookPump final : public platform::MessagePump {
 public:
  std::function<void()> hook;
  void PumpMessages() override {
    if (hook) std::exchange(hook, nullptr)();
  }
};

// Lines that give every import records and files of several 4096-byte
// chunks.
std::string LongText(const ImportKind& kind, int lines) {
  const std::string_view name = kind.name;
  std::string t;
  for (int i = 0; i < lines; ++i) {
    const std::string n = std::to_string(i);
    if (name == "Base") t += "first" + n + ",second" + n + ",third" + n;
    if (name == "Bill") t += "K" + std::to_string(i / 3) + ",name" + n + ",text" + n + ",1,2,six";
    if (name == "Goods") t += "k" + n + ",g" + std::to_string(i / 4) + ",text" + n + ",,,1,2,3,L,,,";
    if (name == "K8") t += "k" + n + ",g" + std::to_string(i / 4) + ",text" + n + ",,,1,2,3,,,,,,,";
    t += "\r\n";
  }
  return t;
}

constexpr int kLines = 2000;

class NativeFileFaultTest : public ::testing::TestWithParam<ImportKind> {
 protected:
  const ImportKind& kind = GetParam();
  TempDir dir;
  std::unique_ptr<platform::FileSystem> files = platform::MakeNativeFileSystem();
  ScriptedDevice device;
  RecordingClock clock;
  HookPump pump;
  const link::LinkServices link{device, clock, pump, *files};
  std::string text = dir.File("goods.txt");

  int Import() { return kind.run(link, import::ImportArguments{text.c_str(), 0, ","}); }
  std::string DeviceFile(char letter) const { return text + letter; }

  void ExpectNoDownload() {
    EXPECT_TRUE(device.calls.empty());
    EXPECT_TRUE(device.sent.empty());
    EXPECT_TRUE(clock.sleeps.empty());
  }
};

INSTANTIATE_TEST_SUITE_P(EveryImport, NativeFileFaultTest, ::testing::ValuesIn(EveryImport()),
                         [](const auto& info) { return std::string(info.param.name); });

// Another program cuts the text file short while the import reads it (at
// line 500): the read that comes up short ends the import with -1.
TEST_P(NativeFileFaultTest, ATextFileCutShortOnDiskWhileReadGivesMinus1) {
  dir.Write("goods.txt", LongText(kind, kLines));
  pump.hook = [&] { std::filesystem::resize_file(text, 100); };
  EXPECT_EQ(Import(), import::kTextNotOpened);
  EXPECT_FALSE(pump.hook) << "the hook ran";
  ExpectNoDownload();
}

// Another program cuts the first device file short while it is sent, after
// its first chunk: what was read still goes out, then the import stops with
// -6 and sends no further file.
TEST_P(NativeFileFaultTest, ADeviceFileCutShortOnDiskWhileSentGivesMinus6) {
  dir.Write("goods.txt", LongText(kind, kLines));
  const std::string first = DeviceFile(kind.downloadOrder.front());
  std::uintmax_t announced = 0;
  clock.onSleep = [&](std::uint32_t ms) {
    if (ms == link::kChunkPauseMs && announced == 0) {
      announced = std::filesystem::file_size(first);
      std::filesystem::resize_file(first, 5000);
    }
  };
  EXPECT_EQ(Import(), import::kTransferFailed);
  ASSERT_GT(announced, 2 * link::kFileChunk);
  const Bytes kept = ReadBytes(first);
  ASSERT_EQ(kept.size(), 5000u);
  EXPECT_EQ(device.sent, DownloadReports({{kind.codes[0], static_cast<std::uint32_t>(announced), kept}}));
}

#if defined(_WIN32)

// A handle the test holds, as another program would.
struct Held {
  explicit Held(const std::string& path, DWORD access, DWORD share)
      : h(::CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr)) {}
  ~Held() {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  HANDLE h;
};

// A stale device file that is read-only, or held open by another program,
// cannot be deleted: -2, before the text file is opened; it keeps its bytes.
TEST_P(NativeFileFaultTest, AStaleDeviceFileThatIsReadOnlyOrHeldOpenGivesMinus2) {
  dir.Write("goods.txt", LongText(kind, 10));
  for (const char letter : kind.downloadOrder) {
    const std::string stale = DeviceFile(letter);
    dir.Write(std::filesystem::path(stale).filename().string(), "stale");
    ASSERT_TRUE(::SetFileAttributesA(stale.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Import(), import::kStaleNotDeleted) << letter;
    ASSERT_TRUE(::SetFileAttributesA(stale.c_str(), FILE_ATTRIBUTE_NORMAL));
    {
      const Held other(stale, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
      ASSERT_NE(other.h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(Import(), import::kStaleNotDeleted) << letter;
    }
    EXPECT_EQ(ReadText(stale), "stale") << letter;
    std::filesystem::remove(stale);
  }
  ExpectNoDownload();
}

// The host holds the text file without letting others read it: -1.
TEST_P(NativeFileFaultTest, ATextFileLockedAgainstReadingGivesMinus1) {
  dir.Write("goods.txt", LongText(kind, 10));
  const Held locked(text, GENERIC_READ, 0);
  ASSERT_NE(locked.h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Import(), import::kTextNotOpened);
  ExpectNoDownload();
}

// Another program locks the first device file just before it is announced:
// DownloadCMD cannot open it, -5, and nothing is sent.
TEST_P(NativeFileFaultTest, ADeviceFileLockedBeforeItsAnnouncementGivesMinus5) {
  dir.Write("goods.txt", LongText(kind, 10));
  std::unique_ptr<Held> locked;
  clock.onSleep = [&](std::uint32_t) {
    if (!locked) locked = std::make_unique<Held>(DeviceFile(kind.downloadOrder.front()), GENERIC_READ, 0);
  };
  EXPECT_EQ(Import(), import::kAnnounceFailed);
  ASSERT_TRUE(locked);
  EXPECT_NE(locked->h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(device.sent.empty());
}

#else

// Runs `call` on a thread of its own; when it has not returned within ten
// seconds, `unblock` is run to let it return, and the call is reported as
// blocked.
template <typename Call>
int WithinTenSeconds(Call&& call, const std::function<void()>& unblock) {
  auto result = std::async(std::launch::async, std::forward<Call>(call));
  if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the call blocked";
    unblock();
  }
  return result.get();
}

// A text file or device file that is a pipe is no file on disk: it is
// refused at once like a missing file, never waited on for a writer.
TEST_P(NativeFileFaultTest, APipeIsRefusedAtOnceNotWaitedOn) {
  ASSERT_EQ(::mkfifo(text.c_str(), 0600), 0);
  const auto unblock = [&] {
    const int fd = ::open(text.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  };
  EXPECT_EQ(WithinTenSeconds([&] { return Import(); }, unblock), import::kTextNotOpened);
  if (std::string_view(kind.name) != "Base") return;
  EXPECT_EQ(WithinTenSeconds([&] { return link::DownloadCMD(link, text.c_str(), 1); }, unblock), -1);
  EXPECT_EQ(WithinTenSeconds([&] { return link::Transferfile(link, text.c_str()); }, unblock), -3);
  EXPECT_TRUE(device.sent.empty());
}

// A stale device file that nobody may write is read-only: it is not deleted,
// even by root, and the import gives -2 before the text file is opened.
TEST_P(NativeFileFaultTest, AReadOnlyStaleDeviceFileGivesMinus2) {
  dir.Write("goods.txt", LongText(kind, 10));
  for (const char letter : kind.downloadOrder) {
    const std::string stale = DeviceFile(letter);
    dir.Write(std::filesystem::path(stale).filename().string(), "stale");
    ASSERT_EQ(::chmod(stale.c_str(), 0444), 0);
    EXPECT_EQ(Import(), import::kStaleNotDeleted) << letter;
    EXPECT_EQ(ReadText(stale), "stale") << letter;
    ASSERT_EQ(::chmod(stale.c_str(), 0644), 0);
    std::filesystem::remove(stale);
  }
  ExpectNoDownload();
}

// The file system refuses to take more bytes (a file size limit, which
// fails the write as a full disk does): the write fails, a device file
// written there reports it when it is closed, never takes its name, and
// leaves no partial file.
TEST(NativeFiles, AWriteTheDiskRefusesFailsAndTheDeviceFileSaysSo) {
  TempDir dir;
  const auto files = platform::MakeNativeFileSystem();
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = old;
  limited.rlim_cur = 50;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  bool wrote = true, closed = true, failed = false;
  {
    const auto out = files->CreateNew(dir.File("raw~"));
    if (out) wrote = out->Write(Bytes(100, 1));
    import::DeviceFile device(*files, dir.File("t.txt"), 'G');
    if (device.Create() == 0) {
      closed = device.Write(Bytes(100, 2)) && device.Close();  // gathered, written at the close
      failed = device.Failed() && !device.PutInPlace();
    }
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(wrote);
  EXPECT_FALSE(closed);
  EXPECT_TRUE(failed);
  EXPECT_FALSE(std::filesystem::exists(dir.File("t.txtG")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("t.txtG~")));
}

#endif

}  // namespace
}  // namespace retaillink::testing

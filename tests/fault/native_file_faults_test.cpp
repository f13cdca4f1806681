// Faults of real files, through the platform's own file backend: a text
// file or a device file cut short on disk while the library reads it; on
// Windows, device files that are read-only or held open by another program
// and text files locked against reading; on POSIX systems, a full disk, a
// file that is a pipe, an import killed in the middle, and links or files
// planted at device file names.
#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <set>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "fault/fault_seams.hpp"
#include "import/device_file.hpp"
#include "platform/native/native_backends.hpp"
#include "platform/native/pipelined_files.hpp"
#include "support/temp_dir.hpp"
#include "support/test_workers.hpp"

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
    if (name == "Goods")
      t += "k" + n + ",g" + std::to_string(i / 4) + ",text" + n + ",,,1,2,3,L,,,";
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
  std::unique_ptr<platform::FileSystem> files = platform::MakeNativeFileSystem(LibraryWorkers());
  ScriptedDevice device;
  RecordingClock clock;
  HookPump pump;
  const link::LinkServices link{device, clock, LibraryWorkers(), pump, *files};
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
// line 500): the read that comes up short ends the import with -1. So too
// for a text file long enough to be read ahead, whose bytes may have been
// read before the cut.
TEST_P(NativeFileFaultTest, ATextFileCutShortOnDiskWhileReadGivesMinus1) {
  int readAhead = kLines;
  while (LongText(kind, readAhead).size() <= LibraryWorkers().Policy().pipelineBytes)
    readAhead *= 2;
  for (const int lines : {kLines, readAhead}) {
    const std::string what = std::to_string(lines) + " lines";
    dir.Write("goods.txt", LongText(kind, lines));
    pump.hook = [&] { std::filesystem::resize_file(text, 100); };
    EXPECT_EQ(Import(), import::kTextNotOpened) << what;
    EXPECT_FALSE(pump.hook) << what << ": the hook ran";
    ExpectNoDownload();
    // What was written up to there went to partial files, now removed.
    for (const char letter : kind.downloadOrder) {
      EXPECT_FALSE(std::filesystem::exists(DeviceFile(letter))) << what << " " << letter;
      EXPECT_FALSE(std::filesystem::exists(DeviceFile(letter) + "~")) << what << " " << letter;
    }
  }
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
  EXPECT_EQ(device.sent,
            DownloadReports({{kind.codes[0], static_cast<std::uint32_t>(announced), kept}}));
}

// ---- Imports of one text file at once --------------------------------------------

// Whether the failure of an import names a file another import holds: on
// Windows, a file being written is held by its handle alone, which the
// system reports as a file in use.
bool HeldByAnother(const import::ImportFailure& failure) {
  return failure.cause == import::ImportFailure::Cause::kFile &&
         (failure.error == platform::FileFault::kHeld ||
          failure.error == std::errc::device_or_resource_busy);
}

// The names in a folder.
std::set<std::string> Names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// One import of the text file with file services and a device of its own,
// as another host program runs it.
struct OwnImport {
  std::unique_ptr<platform::FileSystem> files = platform::MakeNativeFileSystem(LibraryWorkers());
  ScriptedDevice device;
  RecordingClock clock;
  CountingPump pump;
  import::ImportFailure failure;
  int result = 0;

  int Run(const ImportKind& kind, const std::string& text, int header) {
    const link::LinkServices link{device, clock, LibraryWorkers(), pump, *files};
    result = kind.run(link, import::ImportArguments{text.c_str(), header, ",", &failure});
    return result;
  }
};

// Another import holds a device file of the text file: while it writes the
// partial file, once it is complete and waits for its rename, or once it
// is in place and being sent. An import of the same text file leaves it
// alone: it cannot create its own partial file (-3) or delete the device
// file (-2), says so, and downloads nothing; the held file keeps its bytes.
// Once the other import has ended, the next import removes what it left
// and writes every file whole.
TEST_P(NativeFileFaultTest, FilesAnotherImportHoldsAreLeftAlone) {
  dir.Write("goods.txt", LongText(kind, 10));
  enum Stage { kWriting, kComplete, kInPlace };
  for (const char letter : kind.downloadOrder) {
    for (const Stage stage : {kWriting, kComplete, kInPlace}) {
      const std::string what = std::string(1, letter) + " at stage " + std::to_string(stage);
      const std::string name = DeviceFile(letter), partial = name + "~";
      OwnImport other;
      auto held = other.files->CreateNew(other.files->ConvertPath(partial.c_str()));
      ASSERT_TRUE(held) << what;
      ASSERT_TRUE(held->Write(Bytes{'h', 'e', 'l', 'd'})) << what;
      if (stage != kWriting) {
        ASSERT_TRUE(held->Close()) << what;
      }
      if (stage == kInPlace) {
        ASSERT_TRUE(held->RenameTo(*other.files, other.files->ConvertPath(partial.c_str()),
                                   other.files->ConvertPath(name.c_str())))
            << what;
      }

      import::ImportFailure failure;
      EXPECT_EQ(kind.run(link, import::ImportArguments{text.c_str(), 0, ",", &failure}),
                stage == kInPlace ? import::kStaleNotDeleted : import::kDeviceFileFailed)
          << what;
      EXPECT_TRUE(HeldByAnother(failure)) << what << ": " << failure.Text();
      EXPECT_EQ(failure.file, stage == kInPlace ? name : partial) << what;
      EXPECT_EQ(failure.operation,
                stage == kInPlace ? import::FileOperation::kDelete : import::FileOperation::kCreate)
          << what;
      ExpectNoDownload();
      held.reset();
      EXPECT_EQ(ReadText(stage == kInPlace ? name : partial), "held") << what;

      EXPECT_EQ(Import(), 10) << what;
      std::set<std::string> expected{"goods.txt"};
      for (const char l : kind.downloadOrder) expected.insert(std::string("goods.txt") + l);
      EXPECT_EQ(Names(dir.path()), expected) << what;
      EXPECT_NE(ReadText(name), "held") << what;
      device.sent.clear();
      device.calls.clear();
      clock.sleeps.clear();
    }
  }
}

// Two imports of one text file at once, on threads of their own with file
// services of their own, as two host programs run them, round after round.
// They read the file with and without a header line, so their device files
// differ. Either may fail because of the other (-2 or -3, naming its file),
// or both may succeed; an import that succeeds has downloaded its own
// device files, whole, and one that fails has downloaded nothing; in most
// rounds one of them succeeds. Afterwards no partial file is left, and the
// device files' names carry the complete files of one import.
TEST_P(NativeFileFaultTest, TwoImportsOfOneTextFileAtOnceDownloadOnlyTheirOwnWholeFiles) {
  dir.Write("goods.txt", LongText(kind, kLines));
  constexpr std::array<int, 2> kHeader{0, 1};
  std::array<std::map<char, Bytes>, 2> whole;
  std::array<std::vector<Bytes>, 2> sent;
  for (std::size_t i = 0; i < 2; ++i) {
    OwnImport alone;
    ASSERT_EQ(alone.Run(kind, text, kHeader[i]), kLines - kHeader[i]);
    for (const char letter : kind.downloadOrder) whole[i][letter] = ReadBytes(DeviceFile(letter));
    sent[i] = alone.device.sent;
  }
  ASSERT_NE(whole[0], whole[1]);
  std::set<std::string> expectedNames{"goods.txt"}, ownNames;
  for (const char l : kind.downloadOrder) {
    expectedNames.insert(std::string("goods.txt") + l);
    ownNames.insert({DeviceFile(l), DeviceFile(l) + "~"});
  }

  constexpr int kRounds = 25;
  int failures = 0;
  int roundsWithASuccess = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string what = "round " + std::to_string(round);
    std::array<OwnImport, 2> imports;
    std::atomic<int> ready{0};
    std::array<std::thread, 2> threads;
    for (std::size_t i = 0; i < 2; ++i) {
      threads[i] = std::thread([&, i] {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        imports[i].Run(kind, text, kHeader[i]);
      });
    }
    for (auto& t : threads) t.join();

    int succeeded = 0;
    for (std::size_t i = 0; i < 2; ++i) {
      const OwnImport& one = imports[i];
      const std::string who = what + ", import " + std::to_string(i);
      if (one.result == kLines - kHeader[i]) {
        ++succeeded;
        EXPECT_EQ(one.device.sent, sent[i]) << who << ": sent what is not its own";
        EXPECT_EQ(one.failure.cause, import::ImportFailure::Cause::kNone) << who;
        continue;
      }
      ++failures;
      EXPECT_TRUE(one.result == import::kStaleNotDeleted || one.result == import::kDeviceFileFailed)
          << who << ": " << one.result;
      // It says which of its files it could not delete, create or put in
      // place (the other held it, or was just then creating or deleting
      // what sat there).
      EXPECT_EQ(one.failure.cause, import::ImportFailure::Cause::kFile) << who;
      EXPECT_TRUE(ownNames.count(one.failure.file)) << who << ": " << one.failure.Text();
      EXPECT_TRUE(one.device.sent.empty()) << who;
    }
    if (succeeded > 0) ++roundsWithASuccess;

    // No partial file is left; whatever carries a device file's name is
    // the whole file of one import, all of them of the same one, and all
    // of them there once an import succeeded.
    const std::set<std::string> names = Names(dir.path());
    EXPECT_TRUE(
        std::includes(expectedNames.begin(), expectedNames.end(), names.begin(), names.end()))
        << what;
    if (succeeded > 0) {
      EXPECT_EQ(names, expectedNames) << what;
    }
    std::set<std::size_t> owners;
    for (const char letter : kind.downloadOrder) {
      if (!std::filesystem::exists(DeviceFile(letter))) continue;
      const Bytes now = ReadBytes(DeviceFile(letter));
      EXPECT_TRUE(now == whole[0].at(letter) || now == whole[1].at(letter))
          << what << " " << letter << ": a file of neither import, " << now.size() << " bytes";
      if (whole[0].at(letter) == whole[1].at(letter)) continue;
      for (std::size_t i = 0; i < 2; ++i)
        if (now == whole[i].at(letter)) owners.insert(i);
    }
    EXPECT_LE(owners.size(), 1u) << what << ": the files of both imports are mixed";
  }
  // Both fail only when the one runs into the other's deleting the stale
  // files just then (on Windows, whose deleted file keeps its name while
  // another handle is open on it).
  EXPECT_GT(roundsWithASuccess, kRounds / 2);
  std::cout << kind.name << ": " << failures << " of " << 2 * kRounds
            << " imports failed because of the other; " << roundsWithASuccess << " of " << kRounds
            << " rounds had a success\n";
}

// The native file systems give the system's reason with the file: a stale
// device file that is read-only is not deleted (-2), a text file that is
// not there is not opened (-1).
TEST_P(NativeFileFaultTest, AFailureGivesTheSystemsReasonWithTheFile) {
  dir.Write("goods.txt", LongText(kind, 10));
  const std::string stale = DeviceFile(kind.downloadOrder.back());
  dir.Write(std::filesystem::path(stale).filename().string(), "stale");
  std::filesystem::permissions(stale, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);
  import::ImportFailure failure;
  EXPECT_EQ(kind.run(link, import::ImportArguments{text.c_str(), 0, ",", &failure}),
            import::kStaleNotDeleted);
  EXPECT_EQ(failure.file, stale);
  EXPECT_EQ(failure.operation, import::FileOperation::kDelete);
  EXPECT_EQ(failure.error, std::errc::permission_denied) << failure.Text();
  EXPECT_EQ(failure.Text(), stale + " cannot be deleted: " + failure.error.message());
  std::filesystem::permissions(stale, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);

  const std::string missing = dir.File("missing.txt");
  EXPECT_EQ(kind.run(link, import::ImportArguments{missing.c_str(), 0, ",", &failure}),
            import::kTextNotOpened);
  EXPECT_EQ(failure.file, missing);
  EXPECT_EQ(failure.operation, import::FileOperation::kOpen);
  EXPECT_EQ(failure.error, std::errc::no_such_file_or_directory) << failure.Text();
  ExpectNoDownload();
}

// A partial file renamed away while its import writes the other files, and
// another file put at its name (as another program might): the import does
// not put that file in place, says so, and leaves it where it is.
TEST(NativeFiles, APartialFileReplacedBeforeItsRenameIsNeverPutInPlace) {
  TempDir dir;
  const auto files = platform::MakeNativeFileSystem(LibraryWorkers());
  {
    import::DeviceFile file(*files, dir.File("t.txt"), 'G');
    ASSERT_EQ(file.Create(), 0);
    ASSERT_TRUE(file.Write(Bytes(100, 1)));
    ASSERT_TRUE(file.Close());
    std::filesystem::rename(dir.File("t.txtG~"), dir.File("away"));
    dir.Write("t.txtG~", "another's");
    EXPECT_FALSE(file.PutInPlace());
    ASSERT_TRUE(file.LastFailure());
    EXPECT_EQ(file.LastFailure()->operation, import::FileOperation::kPutInPlace);
    EXPECT_EQ(file.LastFailure()->error, platform::FileFault::kReplaced);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("t.txtG")));
  EXPECT_EQ(ReadText(dir.File("t.txtG~")), "another's");
  EXPECT_EQ(ReadBytes(dir.File("away")), Bytes(100, 1));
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
    if (!locked)
      locked = std::make_unique<Held>(DeviceFile(kind.downloadOrder.front()), GENERIC_READ, 0);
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
  EXPECT_EQ(WithinTenSeconds([&] { return link::DownloadCMD(link, text.c_str(), 1); }, unblock),
            -1);
  EXPECT_EQ(WithinTenSeconds([&] { return link::Transferfile(link, text.c_str()); }, unblock), -3);
  EXPECT_TRUE(device.sent.empty());
}

// ---- Interrupted imports, links and planted files ------------------------------

// Calls the hook at every pump point with the number of pumps so far.
class EveryPump final : public platform::MessagePump {
 public:
  std::function<void(int)> hook;
  int pumps = 0;
  void PumpMessages() override {
    ++pumps;
    if (hook) hook(pumps);
  }
};

// A folder beside the test's own, for what links lead to; removed
// afterwards.
class OutsideFolder {
 public:
  explicit OutsideFolder(const TempDir& dir) : path_(dir.path().string() + "-outside") {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~OutsideFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  OutsideFolder(const OutsideFolder&) = delete;
  OutsideFolder& operator=(const OutsideFolder&) = delete;
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(path_ / name, std::ios::binary) << content;
  }

 private:
  std::filesystem::path path_;
};

// Runs imports of one kind in a folder of their own, and tells what they
// left there.
class Importer {
 public:
  Importer(const ImportKind& kind, const TempDir& dir)
      : kind_(kind), dir_(dir), text_(dir.File("goods.txt")) {}

  const std::string& Text() const { return text_; }
  std::string DeviceFile(char letter) const { return text_ + letter; }

  int Run(platform::FileSystem& files, platform::MessagePump& pump) {
    ScriptedDevice device;
    RecordingClock clock;
    const link::LinkServices link{device, clock, LibraryWorkers(), pump, files};
    return kind_.run(link, import::ImportArguments{text_.c_str(), 0, ","});
  }
  int Run() {
    CountingPump pump;
    return Run(*files_, pump);
  }

  // The device files of a complete import, by letter.
  std::map<char, Bytes> Files() const {
    std::map<char, Bytes> files;
    for (const char letter : kind_.downloadOrder) files[letter] = ReadBytes(DeviceFile(letter));
    return files;
  }
  // Whether anything sits at a name, a link that leads nowhere included.
  static bool Present(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }
  static bool RegularFile(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }
  // The folder holds the text file and the complete device files, and
  // nothing else: no partial file is left.
  void ExpectComplete(const std::map<char, Bytes>& whole, const std::string& what) const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      names.insert(entry.path().filename().string());
    std::set<std::string> expected{"goods.txt"};
    for (const char letter : kind_.downloadOrder) {
      expected.insert(std::string("goods.txt") + letter);
      EXPECT_TRUE(RegularFile(DeviceFile(letter))) << what << " " << letter;
      EXPECT_EQ(ReadBytes(DeviceFile(letter)), whole.at(letter)) << what << " " << letter;
    }
    EXPECT_EQ(names, expected) << what;
  }

 private:
  const ImportKind& kind_;
  const TempDir& dir_;
  std::string text_;
  std::unique_ptr<platform::FileSystem> files_ = platform::MakeNativeFileSystem(LibraryWorkers());
};

// An import killed at any of its pump points: while the text file is read
// (the reading file half written, the later files created and empty), while
// the later files are written, or once the files are in place, before each
// announcement. Before it began, the folder held stale device files of an
// earlier import. Whatever carries a device file's name afterwards is that
// file complete; the next import of the text file removes what the killed
// one left and writes every file whole.
TEST_P(NativeFileFaultTest, AnImportKilledAnywhereLeavesNoPartFileUnderADeviceFilesName) {
  Importer importer(kind, dir);
  dir.Write("goods.txt", LongText(kind, kLines));
  ASSERT_EQ(importer.Run(), kLines);
  const std::map<char, Bytes> whole = importer.Files();
  EveryPump counting;
  ASSERT_EQ(importer.Run(*files, counting), kLines);
  ASSERT_GE(counting.pumps, 5) << "pumps while reading and before each announcement";

  for (int killAt = 1; killAt <= counting.pumps; ++killAt) {
    const int signal = killAt % 2 ? SIGKILL : SIGTERM;
    const std::string what =
        "killed by signal " + std::to_string(signal) + " at pump " + std::to_string(killAt);
    for (const char letter : kind.downloadOrder)
      dir.Write(std::string("goods.txt") + letter, "stale, from an earlier import");

    int reached[2], never[2];
    ASSERT_EQ(::pipe(reached), 0);
    ASSERT_EQ(::pipe(never), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child imports; at the chosen pump it tells the parent and waits
      // for a byte that never comes, until it is killed.
      ::close(reached[0]);
      ::close(never[1]);
      EveryPump pump;
      pump.hook = [&](int n) {
        if (n != killAt) return;
        const char byte = 1;
        if (::write(reached[1], &byte, 1) != 1) ::_exit(3);
        char none = 0;
        while (::read(never[0], &none, 1) < 0 && errno == EINTR) {
        }
        ::_exit(4);
      };
      importer.Run(*files, pump);
      ::_exit(5);
    }
    ::close(reached[1]);
    ::close(never[0]);
    char byte = 0;
    ssize_t got = 0;
    do {
      got = ::read(reached[0], &byte, 1);
    } while (got < 0 && errno == EINTR);
    EXPECT_EQ(got, 1) << what << ": the child did not reach the pump";
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(reached[0]);
    ::close(never[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << what;

    for (const char letter : kind.downloadOrder) {
      if (!Importer::Present(importer.DeviceFile(letter))) continue;
      EXPECT_TRUE(Importer::RegularFile(importer.DeviceFile(letter))) << what << " " << letter;
      EXPECT_EQ(ReadBytes(importer.DeviceFile(letter)), whole.at(letter)) << what << " " << letter;
    }
    ASSERT_EQ(importer.Run(), kLines) << what;
    importer.ExpectComplete(whole, what);
  }
}

// Links at a device file's name or at its partial name, leading nowhere or
// to a file outside the text file's folder: the import writes nothing
// through them. A link at the device file's name is deleted as a stale file
// (the link, not what it leads to); one at the partial name is removed
// before the partial file is created. The files are written whole in the
// folder, and what the links lead to is untouched.
TEST_P(NativeFileFaultTest, DeviceFilesAreNeverWrittenThroughALink) {
  Importer importer(kind, dir);
  dir.Write("goods.txt", LongText(kind, 10));
  ASSERT_EQ(importer.Run(), 10);
  const std::map<char, Bytes> whole = importer.Files();
  const OutsideFolder outside(dir);
  const std::string target = outside.File("target");
  struct Row {
    const char* name;
    bool atPartialName;
    bool targetExists;
  } const rows[] = {
      {"DanglingLinkAtTheName", false, false},
      {"LinkToAFileOutsideAtTheName", false, true},
      {"DanglingLinkAtThePartialName", true, false},
      {"LinkToAFileOutsideAtThePartialName", true, true},
  };
  for (const Row& row : rows) {
    for (const char letter : kind.downloadOrder) {
      const std::string what = std::string(row.name) + " " + letter;
      std::filesystem::remove(target);
      if (row.targetExists) outside.Write("target", "outside the folder");
      const std::string at = importer.DeviceFile(letter) + (row.atPartialName ? "~" : "");
      std::filesystem::remove(at);
      ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << what;
      EXPECT_EQ(importer.Run(), 10) << what;
      importer.ExpectComplete(whole, what);
      if (row.targetExists) {
        EXPECT_EQ(ReadText(target), "outside the folder") << what;
      } else {
        EXPECT_FALSE(Importer::Present(target)) << what;
      }
    }
  }
}

// Passes every call on to the file system behind it; once, right after a
// removal or before a creation of the path it names, runs a hook, as
// another process would that plants something there in between.
class PlantingFiles final : public platform::FileSystem {
 public:
  explicit PlantingFiles(platform::FileSystem& files) : files_(files) {}

  std::string afterRemoving;   // the hook runs once this path was removed
  std::string beforeCreating;  // ... or once this one is about to be created
  std::function<void()> plant;

  platform::NativePath ConvertPath(const char* narrow) override {
    return files_.ConvertPath(narrow);
  }
  bool Exists(const platform::NativePath& path) override { return files_.Exists(path); }
  bool Remove(const platform::NativePath& path) override {
    const bool removed = files_.Remove(path);
    if (path == afterRemoving) Plant();
    return removed;
  }
  std::unique_ptr<platform::InputFile> OpenForReading(const platform::NativePath& path) override {
    return files_.OpenForReading(path);
  }
  std::unique_ptr<platform::OutputFile> CreateNew(const platform::NativePath& path) override {
    if (path == beforeCreating) Plant();
    return files_.CreateNew(path);
  }
  bool Rename(const platform::NativePath& from, const platform::NativePath& to) override {
    return files_.Rename(from, to);
  }

 private:
  void Plant() {
    if (plant) std::exchange(plant, nullptr)();
  }
  platform::FileSystem& files_;
};

// Another process plants a file or a link in the window between two steps.
// At the partial name, between the removal of what was there and the
// exclusive creation: the creation fails, -3, nothing is downloaded, what
// was planted is untouched, and the device file's stale one is gone. At the
// device file's name, after the stale file was deleted: the rename replaces
// it, a link itself, never what it leads to, and the import succeeds.
TEST_P(NativeFileFaultTest, AFilePlantedBetweenTheStepsIsNeverWrittenTo) {
  Importer importer(kind, dir);
  dir.Write("goods.txt", LongText(kind, 10));
  ASSERT_EQ(importer.Run(), 10);
  const std::map<char, Bytes> whole = importer.Files();
  const OutsideFolder outside(dir);
  const std::string target = outside.File("target");
  enum Planted { kFile, kLink };
  for (const char letter : kind.downloadOrder) {
    for (const Planted planted : {kFile, kLink}) {
      const std::string what =
          std::string(planted == kFile ? "a file" : "a link") + " for " + letter;
      const std::string name = importer.DeviceFile(letter);
      const std::string partial = name + "~";
      const auto plantAt = [&](const std::string& at) {
        return [&, at] {
          if (planted == kFile) {
            std::ofstream(at, std::ios::binary) << "planted";
          } else {
            ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0);
          }
        };
      };
      outside.Write("target", "outside the folder");

      PlantingFiles native(*files);
      native.afterRemoving = partial;
      native.plant = plantAt(partial);
      ScriptedDevice device;
      RecordingClock clock;
      CountingPump counting;
      const link::LinkServices planting{device, clock, LibraryWorkers(), counting, native};
      EXPECT_EQ(kind.run(planting, import::ImportArguments{importer.Text().c_str(), 0, ","}),
                import::kDeviceFileFailed)
          << what << " at the partial name";
      EXPECT_TRUE(device.sent.empty()) << what;
      EXPECT_EQ(ReadText(target), "outside the folder") << what;
      if (planted == kFile) {
        EXPECT_EQ(ReadText(partial), "planted") << what;
      } else {
        EXPECT_EQ(std::filesystem::read_symlink(partial), target) << what;
      }
      // Its stale file was deleted; those whose turn had not come yet are
      // the earlier import's, whole.
      EXPECT_FALSE(Importer::Present(name)) << what;
      for (const char other : kind.downloadOrder) {
        if (other == letter || !Importer::Present(importer.DeviceFile(other))) continue;
        EXPECT_EQ(ReadBytes(importer.DeviceFile(other)), whole.at(other)) << what << " " << other;
      }
      std::filesystem::remove(partial);

      PlantingFiles late(*files);
      late.beforeCreating = partial;
      late.plant = plantAt(name);
      ScriptedDevice device2;
      const link::LinkServices planting2{device2, clock, LibraryWorkers(), counting, late};
      EXPECT_EQ(kind.run(planting2, import::ImportArguments{importer.Text().c_str(), 0, ","}), 10)
          << what << " at the name";
      importer.ExpectComplete(whole, what + " at the name");
      EXPECT_EQ(ReadText(target), "outside the folder") << what;
    }
  }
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
  const auto files = platform::MakeNativeFileSystem(LibraryWorkers());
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

// Faults of the machine during every import, injected through the file and
// device seams: a disk that fills up at any byte, a text file that shrinks
// while it is read, device files that cannot be opened or that shrink when
// the download step reads them, a device that vanishes in the middle of the
// download. Each import ends with its documented result and downloads
// nothing it should not. A failure before the download leaves no device
// file: what was written went to the partial files, which are removed; a
// failure in the download leaves the device files complete.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "fault/fault_seams.hpp"

namespace retaillink::testing {
namespace {

// A text file for the import in which every device file gets records:
// keys that change every few lines, groups, lot codes.
std::string Text(const ImportKind& kind, int lines) {
  const std::string_view name = kind.name;
  std::string t;
  for (int i = 0; i < lines; ++i) {
    const std::string n = std::to_string(i);
    const std::string group = std::to_string(i / 4);
    if (name == "Base") {
      t += "first" + n + ",second" + n + ",third" + n;
    } else if (name == "Bill") {
      t += "K" + std::to_string(i / 3) + ",name" + n + ",text" + n + ",1." + n + ",2,six" + n +
           ",seven,eight";
    } else if (name == "Goods") {
      t += "k" + n + ",g" + group + "," + std::string(static_cast<std::size_t>(i % 60), 't') +
           ",c4,c5,1.5,2,3,L" + std::to_string(i % 3) + ",lt1,lt2,4";
    } else {
      t += "k" + n + ",g" + group + "," + std::string(static_cast<std::size_t>(i % 60), 't') +
           ",c4,c5,1,2,3,,,,4,c13,c14,";
    }
    t += "\r\n";
  }
  return t;
}

constexpr int kSmallText = 8;
constexpr int kLargeText = 3000;  // device files of more than one 64 KiB write

Bytes Prefix(const Bytes& b, std::size_t n) {
  return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(n, b.size())));
}

// One import against the fakes, through a device that may vanish and files
// that may be locked.
struct Bench {
  Bench() = default;
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  ScriptedDevice scripted;
  RecordingClock clock;
  CountingPump pump;
  MemoryFileSystem memory;
  LockingFiles files{memory};
  std::size_t vanishAfter = std::numeric_limits<std::size_t>::max();
  std::size_t lostReports = 0;
  import::ImportFailure failure;

  int Run(const ImportKind& kind, const std::string& text) {
    memory.Put(kTextPath, text);
    VanishingDevice device(scripted, vanishAfter);
    const link::LinkServices link{device, clock, EagerWorkers(), pump, files};
    const int result = kind.run(link, import::ImportArguments{kTextPath, 0, ",", &failure});
    lostReports = device.lostReports;
    return result;
  }
  bool Has(char letter) const { return memory.files.count(DeviceFileOf(letter)) > 0; }
  bool HasPartial(char letter) const { return memory.files.count(DeviceFileOf(letter) + "~") > 0; }
  // What the partial file held when it was removed.
  Bytes Removed(char letter) const {
    const auto it = memory.removed.find(DeviceFileOf(letter) + "~");
    return it == memory.removed.end() ? Bytes() : it->second;
  }
  // Neither the device file nor its partial file is left.
  void ExpectNone(char letter, const std::string& what) const {
    EXPECT_FALSE(Has(letter)) << what << " " << letter;
    EXPECT_FALSE(HasPartial(letter)) << what << " " << letter;
  }
  Bytes File(char letter) const {
    const auto it = memory.files.find(DeviceFileOf(letter));
    return it == memory.files.end() ? Bytes() : it->second;
  }
  // Neither reopened nor sent to nor paced.
  void ExpectNoDownload(const std::string& what) const {
    EXPECT_TRUE(scripted.calls.empty()) << what;
    EXPECT_TRUE(scripted.sent.empty()) << what;
    EXPECT_TRUE(clock.sleeps.empty()) << what;
  }
};

// What the import left without a fault.
struct Done {
  std::map<char, Bytes> files;
  std::vector<Bytes> sent;
  std::vector<std::uint32_t> sleeps;
  const Bytes& File(char letter) const { return files.at(letter); }
};

class ImportFaultTest : public ::testing::TestWithParam<ImportKind> {
 protected:
  const ImportKind& kind = GetParam();

  // The import without a fault; every device file gets bytes.
  Done Whole(int lines) {
    Bench whole;
    EXPECT_EQ(whole.Run(kind, Text(kind, lines)), lines);
    Done done{{}, whole.scripted.sent, whole.clock.sleeps};
    for (char letter : kind.downloadOrder) {
      done.files[letter] = whole.File(letter);
      EXPECT_FALSE(done.files[letter].empty()) << letter;
    }
    return done;
  }
};

INSTANTIATE_TEST_SUITE_P(EveryImport, ImportFaultTest, ::testing::ValuesIn(EveryImport()),
                         [](const auto& info) { return std::string(info.param.name); });

// Disk space of every size short of what the files need: the write that no
// longer fits takes what it can, the import stops with -3 and downloads
// nothing, and no device file is left. The partial files held, when they
// were removed, what fitted: the files written before whole, the one that
// failed the start of its bytes, the ones not yet written nothing.
TEST_P(ImportFaultTest, AFullDiskAtAnyByteGivesMinus3AndLeavesNoDeviceFile) {
  for (const int lines : {kSmallText, kLargeText}) {
    const Done whole = Whole(lines);
    std::size_t total = 0;
    std::vector<std::size_t> points{0, 1};
    for (char letter : kind.writeOrder) {
      points.insert(points.end(), {total - 1, total, total + 1});
      total += whole.File(letter).size();
    }
    if (lines == kSmallText) {
      for (std::size_t space = 0; space < total; ++space) points.push_back(space);
    } else {
      for (std::size_t space = 65536; space < total; space += 65536) {
        points.insert(points.end(), {space - 1, space, space + 1});
      }
      for (std::size_t space = 0; space < total; space += 7919) points.push_back(space);
      points.push_back(total - 1);
    }
    for (const std::size_t space : points) {
      if (space >= total) continue;
      const std::string what =
          std::to_string(lines) + " lines, disk space " + std::to_string(space);
      Bench b;
      b.memory.spaceLeft = space;
      EXPECT_EQ(b.Run(kind, Text(kind, lines)), import::kDeviceFileFailed) << what;
      b.ExpectNoDownload(what);
      std::size_t before = 0;
      for (char letter : kind.writeOrder) {
        const Bytes& expected = whole.File(letter);
        b.ExpectNone(letter, what);
        EXPECT_EQ(b.Removed(letter), Prefix(expected, space > before ? space - before : 0))
            << what << " " << letter;
        before += expected.size();
      }
    }
  }
}

// A text file that shrinks once the import has taken its length, to any
// length short of it: the read that comes up short is a read error, -1,
// nothing is downloaded, and no device file is left. The partial file
// written while the lines are read held what was written up to there; those
// to be written after the reading held nothing.
TEST_P(ImportFaultTest, ATextFileThatShrinksWhileReadGivesMinus1) {
  const Done whole = Whole(kLargeText);
  const std::size_t size = Text(kind, kLargeText).size();
  ASSERT_GT(size, 3 * import::kTextChunk);
  for (const std::size_t shrunk :
       {std::size_t{0}, std::size_t{1}, import::kTextChunk - 1, import::kTextChunk,
        import::kTextChunk + 1, size / 2, size - 1}) {
    const std::string what = "shrunk to " + std::to_string(shrunk);
    Bench b;
    b.memory.shrinksTo[kTextPath] = shrunk;
    EXPECT_EQ(b.Run(kind, Text(kind, kLargeText)), import::kTextNotOpened) << what;
    b.ExpectNoDownload(what);
    const char first = kind.writeOrder.front();
    const Bytes kept = b.Removed(first);
    EXPECT_EQ(kept, Prefix(whole.File(first), kept.size())) << what;
    b.ExpectNone(first, what);
    for (char letter : kind.writeOrder.substr(1)) {
      EXPECT_TRUE(b.memory.removed.count(DeviceFileOf(letter) + "~")) << what << " " << letter;
      EXPECT_TRUE(b.Removed(letter).empty()) << what << " " << letter;
      b.ExpectNone(letter, what);
    }
  }
}

// The download step reads each device file twice: DownloadCMD opens it for
// its length, Transferfile to send it. For each file of each import: the
// first opening fails (-5, the file not announced), the second fails (-6,
// announced but nothing sent), or the file shrinks once opened (-6, what
// was read is sent). The files before it went out whole, none after it;
// the device files stay on disk as written.
TEST_P(ImportFaultTest, ADeviceFileThatCannotBeReadForTheDownload) {
  const Done whole = Whole(kSmallText);
  enum Fault { kAnnounceCannotOpen, kTransferCannotOpen, kShrinksDuringTransfer };
  struct Row {
    const char* name;
    Fault fault;
    int result;
  } const rows[] = {
      {"AnnounceCannotOpen", kAnnounceCannotOpen, import::kAnnounceFailed},
      {"TransferCannotOpen", kTransferCannotOpen, import::kTransferFailed},
      {"ShrinksDuringTransfer", kShrinksDuringTransfer, import::kTransferFailed},
  };
  for (std::size_t k = 0; k < kind.downloadOrder.size(); ++k) {
    const char letter = kind.downloadOrder[k];
    const Bytes& file = whole.File(letter);
    for (const Row& row : rows) {
      const std::string what = std::string(row.name) + " " + letter;
      Bench b;
      switch (row.fault) {
        case kAnnounceCannotOpen: b.files.failingOpening[DeviceFileOf(letter)] = 1; break;
        case kTransferCannotOpen: b.files.failingOpening[DeviceFileOf(letter)] = 2; break;
        case kShrinksDuringTransfer:
          b.memory.shrinksTo[DeviceFileOf(letter)] = file.size() / 2;
          break;
      }
      EXPECT_EQ(b.Run(kind, Text(kind, kSmallText)), row.result) << what;

      std::vector<FileSent> sent;
      for (std::size_t j = 0; j < k; ++j) {
        const Bytes& before = whole.File(kind.downloadOrder[j]);
        sent.push_back({kind.codes[j], static_cast<std::uint32_t>(before.size()), before});
      }
      const auto announced = static_cast<std::uint32_t>(file.size());
      if (row.fault == kTransferCannotOpen) sent.push_back({kind.codes[k], announced, {}});
      if (row.fault == kShrinksDuringTransfer) {
        sent.push_back({kind.codes[k], announced, Prefix(file, file.size() / 2)});
      }
      EXPECT_EQ(b.scripted.sent, DownloadReports(sent)) << what;
      for (char l : kind.downloadOrder) EXPECT_EQ(b.File(l), whole.File(l)) << what << " " << l;
    }
  }
}

// The device vanishes after any number of its events in the download: before
// it is counted or opened the import gives -4; once it is open, the first
// report it does not take ends the download: -5 when it was a command report
// (the file's announcement), -6 when it was a data report. The device got
// exactly the reports sent before, nothing more was sent after the one it
// refused, and no pause followed it; the device files stay as written.
TEST_P(ImportFaultTest, ADeviceThatVanishesDuringTheDownload) {
  // How many reports had gone out at each pause of the whole download.
  std::vector<std::size_t> reportsAtSleep;
  const Done whole = [&] {
    Bench b;
    b.clock.onSleep = [&](std::uint32_t) { reportsAtSleep.push_back(b.scripted.sent.size()); };
    EXPECT_EQ(b.Run(kind, Text(kind, kSmallText)), kSmallText);
    Done done{{}, b.scripted.sent, b.clock.sleeps};
    for (char letter : kind.downloadOrder) done.files[letter] = b.File(letter);
    return done;
  }();
  const std::vector<Bytes>& reports = whole.sent;
  const std::size_t n = reports.size();
  ASSERT_GT(n, 3u);
  // count and open come first, then the reports.
  for (const std::size_t events : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3},
                                   std::size_t{4}, std::size_t{5}, 2 + n / 2, 2 + n - 1, 2 + n}) {
    const std::string what = "vanished after " + std::to_string(events) + " events";
    Bench b;
    b.vanishAfter = events;
    const int result = b.Run(kind, Text(kind, kSmallText));
    for (char l : kind.downloadOrder) EXPECT_EQ(b.File(l), whole.File(l)) << what << " " << l;
    if (events < 2) {
      EXPECT_EQ(result, import::kDeviceNotOpened) << what;
      EXPECT_TRUE(b.scripted.sent.empty()) << what;
      EXPECT_EQ(b.lostReports, 0u) << what;
      continue;
    }
    const std::size_t taken = events - 2;
    EXPECT_EQ(
        b.scripted.sent,
        std::vector<Bytes>(reports.begin(), reports.begin() + static_cast<std::ptrdiff_t>(taken)))
        << what;
    std::vector<std::uint32_t> sleeps;
    for (std::size_t i = 0; i < whole.sleeps.size(); ++i)
      if (reportsAtSleep[i] <= taken) sleeps.push_back(whole.sleeps[i]);
    EXPECT_EQ(b.clock.sleeps, sleeps) << what;
    if (taken == n) {
      EXPECT_EQ(result, kSmallText) << what;
      EXPECT_EQ(b.lostReports, 0u) << what;
      continue;
    }
    const bool command = reports[taken][0] == link::kCommandReportId;
    EXPECT_EQ(result, command ? import::kAnnounceFailed : import::kTransferFailed) << what;
    EXPECT_EQ(b.lostReports, 1u) << what;
  }
}

// Every failure before the download says which file it concerns and what
// could not be done with it (the system's reason is for the native file
// systems to give); an import that succeeds, or that the device fails,
// records nothing.
TEST_P(ImportFaultTest, AFailureSaysWhichFileAndWhatCouldNotBeDone) {
  using Cause = import::ImportFailure::Cause;
  using Op = import::FileOperation;
  struct Row {
    std::string what;
    std::function<void(Bench&)> fault;
    int result;
    Cause cause;
    std::string file;
    Op operation;
  };
  const std::string firstWritten = DeviceFileOf(kind.writeOrder.front()) + "~";
  std::vector<Row> rows{
      {"no fault", [](Bench&) {}, kSmallText, Cause::kNone, "", Op::kOpen},
      {"no device", [](Bench& b) { b.scripted.attached = 0; }, import::kDeviceNotOpened,
       Cause::kNone, "", Op::kOpen},
      {"text unopenable", [](Bench& b) { b.memory.unopenable.insert(kTextPath); },
       import::kTextNotOpened, Cause::kFile, kTextPath, Op::kOpen},
      {"text shrinks", [](Bench& b) { b.memory.shrinksTo[kTextPath] = 10; }, import::kTextNotOpened,
       Cause::kFile, kTextPath, Op::kRead},
      {"disk full", [](Bench& b) { b.memory.spaceLeft = 0; }, import::kDeviceFileFailed,
       Cause::kFile, firstWritten, Op::kWrite},
      {"flush fails", [](Bench& b) { b.memory.syncFails = true; }, import::kDeviceFileFailed,
       Cause::kFile, firstWritten, Op::kWrite},
      {"close fails", [](Bench& b) { b.memory.closeFails = true; }, import::kDeviceFileFailed,
       Cause::kFile, firstWritten, Op::kWrite},
  };
  for (const char letter : kind.downloadOrder) {
    const std::string name = DeviceFileOf(letter);
    rows.push_back({std::string("stale undeletable ") + letter,
                    [name](Bench& b) {
                      b.memory.Put(name, "stale");
                      b.memory.undeletable.insert(name);
                    },
                    import::kStaleNotDeleted, Cause::kFile, name, Op::kDelete});
    rows.push_back({std::string("partial uncreatable ") + letter,
                    [name](Bench& b) { b.memory.uncreatable.insert(name + "~"); },
                    import::kDeviceFileFailed, Cause::kFile, name + "~", Op::kCreate});
    rows.push_back({std::string("unrenamable ") + letter,
                    [name](Bench& b) { b.memory.unrenamable.insert(name); },
                    import::kDeviceFileFailed, Cause::kFile, name, Op::kPutInPlace});
  }
  for (const Row& row : rows) {
    Bench b;
    row.fault(b);
    EXPECT_EQ(b.Run(kind, Text(kind, kSmallText)), row.result) << row.what;
    EXPECT_EQ(b.failure.cause, row.cause) << row.what << ": " << b.failure.Text();
    if (row.cause != Cause::kFile) continue;
    EXPECT_EQ(b.failure.file, row.file) << row.what;
    EXPECT_EQ(b.failure.operation, row.operation) << row.what;
    EXPECT_EQ(b.failure.Text(), row.file + " " + import::CannotWords(row.operation)) << row.what;
  }

  Bench empty;
  const link::LinkServices link{empty.scripted, empty.clock, EagerWorkers(), empty.pump,
                                empty.files};
  EXPECT_EQ(kind.run(link, import::ImportArguments{"", 0, ",", &empty.failure}),
            import::kTextNotOpened);
  EXPECT_EQ(empty.failure.cause, Cause::kEmptyPath);
}

// Throws std::bad_alloc, as an allocation that fails does, when a file of
// that name is created, or when the file created under it is first
// written.
class MemoryRunsOut final : public platform::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  std::string atCreation;
  std::string atFirstWrite;

  std::unique_ptr<platform::OutputFile> CreateNew(const platform::NativePath& path) override {
    const std::string name = MemoryFileSystem::Narrow(path);
    if (name == atCreation) throw std::bad_alloc();
    auto file = inner_.CreateNew(path);
    if (!file || name != atFirstWrite) return file;
    return std::make_unique<Failing>(std::move(file));
  }

 private:
  struct Failing final : platform::OutputFile {
    explicit Failing(std::unique_ptr<platform::OutputFile> inner) : inner(std::move(inner)) {}
    bool Write(std::span<const std::uint8_t>) override { throw std::bad_alloc(); }
    bool Sync() override { return inner->Sync(); }
    bool Close() override { return inner->Close(); }
    std::unique_ptr<platform::OutputFile> inner;
  };
};

// Memory runs out while an import builds its files, at the creation or the
// first write of any of them: the import ends with -3 and says that memory
// ran out, downloads nothing, and leaves no device file and no partial file.
TEST_P(ImportFaultTest, MemoryThatRunsOutGivesMinus3AndSaysSo) {
  for (const char letter : kind.downloadOrder) {
    for (const bool atCreation : {true, false}) {
      const std::string what =
          std::string(atCreation ? "creation of " : "first write of ") + letter;
      Bench b;
      MemoryRunsOut files(b.memory);
      (atCreation ? files.atCreation : files.atFirstWrite) = DeviceFileOf(letter) + "~";
      b.memory.Put(kTextPath, Text(kind, kLargeText));
      const link::LinkServices link{b.scripted, b.clock, EagerWorkers(), b.pump, files};
      EXPECT_EQ(kind.run(link, import::ImportArguments{kTextPath, 0, ",", &b.failure}),
                import::kDeviceFileFailed)
          << what;
      EXPECT_EQ(b.failure.cause, import::ImportFailure::Cause::kOutOfMemory) << what;
      EXPECT_EQ(b.failure.Text(), "memory ran out while the device files were built") << what;
      b.ExpectNoDownload(what);
      for (const char l : kind.downloadOrder) b.ExpectNone(l, what);
    }
  }
}

}  // namespace
}  // namespace retaillink::testing

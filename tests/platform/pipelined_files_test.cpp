// Files read ahead and written behind, over scripted files: the bytes and
// their order for calls of every size, the end and the failures each call
// sees, exceptions of the file reaching the caller, files cut short or grown
// while read, files destroyed half read or half written, and files whose
// thread cannot be started. Nothing here waits for time: where a test needs
// the thread to have got somewhere, the scripted file tells it.
#include "platform/native/pipelined_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/test_workers.hpp"

namespace retaillink::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::kReadAheadPiece;
using platform::kReadAheadPieces;
constexpr std::size_t kWriteBehindBuffers = platform::kWriteBehindPieces;
constexpr std::size_t kWriteBehindPiece = platform::kWritePiece;

const std::uint64_t kPipelineThreshold = platform::ImportConcurrency{}.pipelineBytes;
const std::size_t kThreshold = static_cast<std::size_t>(kPipelineThreshold);

Bytes Pattern(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  for (auto& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  return bytes;
}

// ---- Reading ------------------------------------------------------------------

// What a scripted input file holds and was asked, shared between the test
// and the file (which belongs to the file under test). Another program may
// cut it short or let it grow at any time.
struct InputScript {
  std::mutex mutex;
  std::condition_variable moved;
  Bytes content;
  std::optional<std::uint64_t> failAt;   // a read that would reach this byte fails
  std::optional<std::uint64_t> throwAt;  // ... throws
  std::uint64_t at = 0;                  // where the next read begins
  std::vector<std::size_t> asked;        // the size of each read
  std::vector<std::thread::id> readers;  // the thread of each read
  bool destroyed = false;

  explicit InputScript(Bytes bytes) : content(std::move(bytes)) {}

  // Waits until the file has been read up to `position`.
  void WaitUntilReadTo(std::uint64_t position) {
    std::unique_lock lock(mutex);
    moved.wait(lock, [&] { return at >= position; });
  }
  void Resize(std::size_t size) {
    const std::lock_guard lock(mutex);
    content.resize(size);
  }
  void Append(const Bytes& more) {
    const std::lock_guard lock(mutex);
    content.insert(content.end(), more.begin(), more.end());
  }
  std::size_t Reads() {
    const std::lock_guard lock(mutex);
    return asked.size();
  }
};

class ScriptedInput final : public platform::InputFile {
 public:
  explicit ScriptedInput(std::shared_ptr<InputScript> script) : script_(std::move(script)) {}
  ~ScriptedInput() override {
    const std::lock_guard lock(script_->mutex);
    script_->destroyed = true;
  }
  bool Size(std::uint64_t& size) override {
    const std::lock_guard lock(script_->mutex);
    size = script_->content.size();
    return true;
  }
  bool Read(std::span<std::uint8_t> into, std::size_t& got) override {
    const std::lock_guard lock(script_->mutex);
    InputScript& s = *script_;
    s.asked.push_back(into.size());
    s.readers.push_back(std::this_thread::get_id());
    got = 0;
    const std::uint64_t end = s.at + into.size();
    if (s.failAt && end > *s.failAt) return false;
    if (s.throwAt && end > *s.throwAt) throw std::runtime_error("the disk went away");
    if (s.at < s.content.size()) {
      got = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), s.content.size() - s.at));
      std::copy_n(s.content.begin() + static_cast<std::ptrdiff_t>(s.at), got, into.begin());
    }
    s.at += got;
    s.moved.notify_all();
    return true;
  }

 private:
  std::shared_ptr<InputScript> script_;
};

// A file of `content` as the native file system opens it: read ahead when
// it is long enough.
struct OpenedInput {
  std::shared_ptr<InputScript> script;
  std::unique_ptr<platform::InputFile> file;
};
OpenedInput Open(const Bytes& content, platform::Workers& workers = LibraryWorkers()) {
  auto script = std::make_shared<InputScript>(content);
  auto file = platform::ReadAhead(std::make_unique<ScriptedInput>(script), content.size(), workers);
  return {script, std::move(file)};
}

// Reads the file in reads of `size` until one comes up short, the end;
// what arrived.
Bytes ReadToTheEnd(platform::InputFile& file, std::size_t size) {
  Bytes out;
  Bytes chunk(size);
  for (;;) {
    std::size_t got = 0;
    EXPECT_TRUE(file.Read(chunk, got));
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    if (got < size) {
      // The end: the next read finds nothing either.
      std::size_t again = 1;
      EXPECT_TRUE(file.Read(chunk, again));
      EXPECT_EQ(again, 0u);
      return out;
    }
    if (out.size() > (std::size_t{64} << 20)) {
      ADD_FAILURE() << "the file does not end";
      return out;
    }
  }
}

TEST(ReadAheadFile, AFileUpToTheThresholdIsReadAsItIs) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{5000}, kThreshold}) {
    auto script = std::make_shared<InputScript>(Pattern(size, 1));
    auto inner = std::make_unique<ScriptedInput>(script);
    const platform::InputFile* plain = inner.get();
    EXPECT_EQ(platform::ReadAhead(std::move(inner), size, LibraryWorkers()).get(), plain) << size;
  }
}

// The bytes in order, for reads of every size across the threshold; the
// file itself sees reads of one piece each on one thread of its own, never
// past its length, and the caller's reads past the end go to the file
// directly.
TEST(ReadAheadFile, HandsOutEveryByteInOrderForReadsOfAnySize) {
  const std::size_t sizes[] = {kThreshold + 1, kThreshold + kReadAheadPiece, 3 * kThreshold + 777};
  const std::size_t reads[] = {1, 100, 4096, 5000, 70000, 4 * kThreshold};
  for (const std::size_t size : sizes) {
    for (const std::size_t read : reads) {
      const std::string what = std::to_string(size) + " bytes in reads of " + std::to_string(read);
      const Bytes content = Pattern(size, static_cast<std::uint32_t>(size + read));
      OpenedInput in = Open(content);
      std::uint64_t length = 0;
      EXPECT_TRUE(in.file->Size(length)) << what;
      EXPECT_EQ(length, size) << what;
      EXPECT_EQ(ReadToTheEnd(*in.file, read), content) << what;

      const std::lock_guard lock(in.script->mutex);
      const std::size_t pieces = (size + kReadAheadPiece - 1) / kReadAheadPiece;
      ASSERT_GE(in.script->asked.size(), pieces) << what;
      std::uint64_t asked = 0;
      for (std::size_t i = 0; i < pieces; ++i) {
        EXPECT_EQ(in.script->asked[i], std::min(kReadAheadPiece, size - i * kReadAheadPiece))
            << what << " " << i;
        EXPECT_EQ(in.script->readers[i], in.script->readers[0]) << what << " " << i;
        asked += in.script->asked[i];
      }
      EXPECT_EQ(asked, size) << what;
      EXPECT_NE(in.script->readers[0], std::this_thread::get_id()) << what;
      // What comes after the length the file had is read on the caller's thread.
      for (std::size_t i = pieces; i < in.script->asked.size(); ++i)
        EXPECT_EQ(in.script->readers[i], std::this_thread::get_id()) << what << " " << i;
    }
  }
}

// A failed read (or one that throws) of the file fails the caller's read
// that reaches the piece it was for; every byte before it is handed out,
// and every later read fails.
TEST(ReadAheadFile, AFailureIsReportedByTheReadThatReachesIt) {
  const std::size_t size = 2 * kThreshold + 123;
  const struct Row {
    const char* name;
    std::uint64_t at;
    bool throws;
  } rows[] = {
      {"in the first piece", 10, false},
      {"at a piece's first byte", 100 * kReadAheadPiece, false},
      {"in the middle", kThreshold + 5000, false},
      {"in the last piece", size - 1, false},
      {"thrown in the first piece", 0, true},
      {"thrown in the middle", kThreshold + 5000, true},
  };
  for (const Row& row : rows) {
    for (const std::size_t read : {std::size_t{1000}, kReadAheadPiece, std::size_t{10000}}) {
      const std::string what = std::string(row.name) + ", reads of " + std::to_string(read);
      const Bytes content = Pattern(size, 7);
      OpenedInput in = Open(content);
      {
        const std::lock_guard lock(in.script->mutex);
        (row.throws ? in.script->throwAt : in.script->failAt) = row.at;
      }
      // The piece that fails begins here.
      const std::size_t good = static_cast<std::size_t>(row.at / kReadAheadPiece * kReadAheadPiece);
      Bytes handed;
      Bytes chunk(read);
      bool failed = false;
      while (!failed && handed.size() <= size) {
        std::size_t got = 0;
        if (row.throws) {
          try {
            if (!in.file->Read(chunk, got)) {
              ADD_FAILURE() << what << ": the read failed without throwing";
              failed = true;
            }
          } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "the disk went away") << what;
            failed = true;
          }
        } else {
          failed = !in.file->Read(chunk, got);
        }
        if (failed) break;
        EXPECT_EQ(got, read) << what;
        handed.insert(handed.end(), chunk.begin(),
                      chunk.begin() + static_cast<std::ptrdiff_t>(got));
      }
      ASSERT_TRUE(failed) << what;
      // The failing read wanted bytes past `good`; those before it had them all.
      EXPECT_EQ(handed.size(), good / read * read) << what;
      EXPECT_TRUE(std::equal(handed.begin(), handed.end(), content.begin())) << what;
      for (int later = 0; later < 3; ++later) {
        std::size_t got = 0;
        EXPECT_FALSE(in.file->Read(chunk, got)) << what << " later read " << later;
      }
    }
  }
}

// Another program cuts the file short, or lets it grow, after the thread
// has read all of it ahead. The bytes were read before the change, and the
// reads before the last byte read ahead get them; the read that reaches it
// asks for the length again and gets nothing past the file's end as it is
// then: it comes up short when the file was cut. A file that grew goes on
// past its old end.
TEST(ReadAheadFile, AFileCutShortOrGrownAfterItWasReadAheadEndsWhereItEndsNow) {
  const std::size_t size = kThreshold + 50000;
  // The caller has taken all but a few pieces when the file changes.
  const std::size_t taken = size - 8 * kReadAheadPiece;
  const struct Row {
    const char* name;
    std::size_t length;  // the file's length after the change
  } rows[] = {
      {"unchanged", size},
      {"cut by one byte", size - 1},
      {"cut past what was taken", size - 5000},
      {"cut to what was taken", taken},
      {"cut before what was taken", taken - 1000},
      {"grown", size + 9000},
  };
  const Bytes content = Pattern(size + 9000, 3);
  for (const Row& row : rows) {
    for (const std::size_t read : {std::size_t{1}, kReadAheadPiece, std::size_t{5000}}) {
      const std::string what = std::string(row.name) + ", reads of " + std::to_string(read);
      OpenedInput in =
          Open(Bytes(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(size)));
      Bytes handed(taken);
      std::size_t got = 0;
      ASSERT_TRUE(in.file->Read(handed, got)) << what;
      ASSERT_EQ(got, taken) << what;
      in.script->WaitUntilReadTo(size);
      if (row.length < size) in.script->Resize(row.length);
      if (row.length > size) {
        in.script->Append(Bytes(content.begin() + static_cast<std::ptrdiff_t>(size),
                                content.begin() + static_cast<std::ptrdiff_t>(row.length)));
      }
      const Bytes rest = ReadToTheEnd(*in.file, read);
      handed.insert(handed.end(), rest.begin(), rest.end());
      // Where the read that reaches the old end begins.
      const std::size_t last = taken + (size - taken - 1) / read * read;
      const std::size_t expected = row.length >= size ? row.length : std::max(last, row.length);
      EXPECT_EQ(handed.size(), expected) << what;
      EXPECT_TRUE(std::equal(handed.begin(), handed.end(), content.begin())) << what;
    }
  }
}

// Another program cuts the file short while the caller reads it, as a
// text file is read: in reads of one piece up to the length it had. However
// far ahead the thread was, a read comes up short before that length.
TEST(ReadAheadFile, AFileCutShortWhileReadComesUpShort) {
  const std::size_t size = 2 * kThreshold;
  for (const std::size_t cutAfter : {std::size_t{0}, kReadAheadPiece, 100 * kReadAheadPiece}) {
    const std::string what = "cut after " + std::to_string(cutAfter) + " bytes";
    const Bytes content = Pattern(size, 5);
    OpenedInput in = Open(content);
    Bytes chunk(kReadAheadPiece);
    std::uint64_t remaining = size;
    bool shortRead = false;
    while (remaining > 0 && !shortRead) {
      if (size - remaining == cutAfter) in.script->Resize(100);
      std::size_t got = 0;
      ASSERT_TRUE(in.file->Read(chunk, got)) << what;
      EXPECT_TRUE(std::equal(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got),
                             content.begin() + static_cast<std::ptrdiff_t>(size - remaining)))
          << what;
      shortRead = got < kReadAheadPiece;
      remaining -= got;
    }
    EXPECT_TRUE(shortRead) << what;
  }
}

// Destroyed before its first read, half read with the ring full, or once
// read to the end: the thread is stopped and joined, the file closed, and
// it was never read more than a ring ahead of the caller.
TEST(ReadAheadFile, DestroyingItStopsTheThreadAndClosesTheFile) {
  const std::size_t size = 4 * kThreshold;
  for (const std::size_t before : {std::size_t{0}, std::size_t{1}, kReadAheadPiece, size}) {
    const std::string what = "destroyed after " + std::to_string(before) + " bytes";
    OpenedInput in = Open(Pattern(size, 9));
    if (before > 0) {
      Bytes taken(before);
      std::size_t got = 0;
      ASSERT_TRUE(in.file->Read(taken, got)) << what;
      ASSERT_EQ(got, before) << what;
    }
    const std::shared_ptr<InputScript> script = in.script;
    in.file.reset();
    const std::lock_guard lock(script->mutex);
    EXPECT_TRUE(script->destroyed) << what;
    const std::uint64_t ahead = script->at - std::min<std::uint64_t>(script->at, before);
    EXPECT_LE(ahead, (kReadAheadPieces + 1) * kReadAheadPiece) << what;
    if (before == 0) {
      EXPECT_TRUE(script->asked.empty()) << what;
    }
  }
}

// No thread can be had (the inline workers, or a system that refuses one):
// the file is read as it is, on the caller's thread, in the caller's reads.
TEST(ReadAheadFile, WithoutAThreadTheFileIsReadAsItIs) {
  const Bytes content = Pattern(kThreshold + 9999, 4);
  OpenedInput in = Open(content, InlineWorkers());
  EXPECT_EQ(ReadToTheEnd(*in.file, 5000), content);
  const std::lock_guard lock(in.script->mutex);
  for (std::size_t i = 0; i < in.script->asked.size(); ++i) {
    EXPECT_EQ(in.script->asked[i], 5000u) << i;
    EXPECT_EQ(in.script->readers[i], std::this_thread::get_id()) << i;
  }
}

// ---- Writing ------------------------------------------------------------------

// What a scripted output file was given and asked, shared between the test
// and the file.
struct OutputScript {
  std::mutex mutex;
  Bytes written;
  std::vector<std::size_t> sizes;        // the size of each write
  std::vector<std::thread::id> writers;  // the thread of each write
  std::optional<std::uint64_t> failAt;   // a write that would reach this byte fails
  std::optional<std::uint64_t> throwAt;  // ... throws
  int syncs = 0;
  int closes = 0;
  std::size_t writtenAtSync = 0;
  bool destroyed = false;
};

class ScriptedOutput final : public platform::OutputFile {
 public:
  explicit ScriptedOutput(std::shared_ptr<OutputScript> script) : script_(std::move(script)) {}
  ~ScriptedOutput() override {
    const std::lock_guard lock(script_->mutex);
    script_->destroyed = true;
  }
  bool Write(std::span<const std::uint8_t> bytes) override {
    const std::lock_guard lock(script_->mutex);
    OutputScript& s = *script_;
    s.sizes.push_back(bytes.size());
    s.writers.push_back(std::this_thread::get_id());
    const std::uint64_t end = s.written.size() + bytes.size();
    if (s.failAt && end > *s.failAt) return false;
    if (s.throwAt && end > *s.throwAt) throw std::runtime_error("the disk went away");
    s.written.insert(s.written.end(), bytes.begin(), bytes.end());
    return true;
  }
  bool Sync() override {
    const std::lock_guard lock(script_->mutex);
    ++script_->syncs;
    script_->writtenAtSync = script_->written.size();
    return true;
  }
  bool Close() override {
    const std::lock_guard lock(script_->mutex);
    ++script_->closes;
    return true;
  }

 private:
  std::shared_ptr<OutputScript> script_;
};

struct CreatedOutput {
  std::shared_ptr<OutputScript> script = std::make_shared<OutputScript>();
  std::unique_ptr<platform::OutputFile> file;
};
CreatedOutput Create(platform::Workers& workers = LibraryWorkers()) {
  CreatedOutput out;
  out.file = platform::WriteBehind(std::make_unique<ScriptedOutput>(out.script), workers);
  return out;
}

// Writes `data` in pieces of the sizes given, in turn; true when every
// write was taken.
bool WriteInPieces(platform::OutputFile& file, const Bytes& data,
                   const std::vector<std::size_t>& pieces) {
  std::size_t at = 0;
  for (std::size_t i = 0; at < data.size(); ++i) {
    const std::size_t n = std::min(pieces[i % pieces.size()], data.size() - at);
    if (!file.Write(std::span(data).subspan(at, n))) return false;
    at += n;
  }
  return true;
}

// The bytes reach the file in order, whatever the sizes of the writes: up
// to the threshold directly, in the caller's writes, then from one thread
// of its own in pieces of at most one buffer. Sync finds every byte
// written; Close closes the file once.
TEST(WriteBehindFile, WritesEveryByteInOrder) {
  const struct Row {
    const char* name;
    std::size_t size;
    std::vector<std::size_t> pieces;
  } rows[] = {
      {"a small file", 300000, {65536}},
      {"the device file's pieces", 3 * kThreshold + 5, {65536}},
      {"assorted", 3 * kThreshold + 12345, {1, 100, 4096, 65536, 70001, 3 * kWriteBehindPiece, 7}},
      {"two writes", 5 * kThreshold, {kThreshold, 4 * kThreshold}},
  };
  for (const Row& row : rows) {
    const Bytes data = Pattern(row.size, static_cast<std::uint32_t>(row.size));
    CreatedOutput out = Create();
    ASSERT_TRUE(WriteInPieces(*out.file, data, row.pieces)) << row.name;
    EXPECT_TRUE(out.file->Sync()) << row.name;
    EXPECT_TRUE(out.file->Close()) << row.name;
    const std::lock_guard lock(out.script->mutex);
    EXPECT_EQ(out.script->written, data) << row.name;
    EXPECT_EQ(out.script->writtenAtSync, data.size()) << row.name;
    EXPECT_EQ(out.script->syncs, 1) << row.name;
    EXPECT_EQ(out.script->closes, 1) << row.name;

    std::uint64_t at = 0;
    std::thread::id behind;
    for (std::size_t i = 0; i < out.script->sizes.size(); ++i) {
      const std::thread::id writer = out.script->writers[i];
      if (at < kPipelineThreshold) {
        EXPECT_EQ(writer, std::this_thread::get_id()) << row.name << " " << i;
      } else {
        if (behind == std::thread::id()) behind = writer;
        EXPECT_NE(writer, std::this_thread::get_id()) << row.name << " " << i;
        EXPECT_EQ(writer, behind) << row.name << " " << i;
        EXPECT_LE(out.script->sizes[i], kWriteBehindPiece) << row.name << " " << i;
      }
      at += out.script->sizes[i];
    }
  }
}

// A write that fails on the thread is reported by the owner's next call
// that can know of it: Sync and Close always, a write at the latest once
// every buffer is queued again. Every later call fails too, nothing is
// written after the failure, and the file is closed once.
TEST(WriteBehindFile, AFailedWriteIsReportedByEveryLaterCall) {
  const std::size_t size = 4 * kThreshold;
  const struct Row {
    const char* name;
    std::uint64_t at;
    bool syncFirst;
  } rows[] = {
      {"just past the threshold, then a sync", kThreshold + 10, true},
      {"far past it, then a sync", 3 * kThreshold + 1, true},
      {"just past the threshold, then more writes", kThreshold + 10, false},
      {"far past it, then more writes", 2 * kThreshold + 7, false},
  };
  for (const Row& row : rows) {
    const Bytes data = Pattern(size, 11);
    CreatedOutput out = Create();
    {
      const std::lock_guard lock(out.script->mutex);
      out.script->failAt = row.at;
    }
    const std::size_t past = static_cast<std::size_t>(row.at) + 1;
    EXPECT_TRUE(WriteInPieces(
        *out.file, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(past)), {65536}))
        << row.name;
    if (row.syncFirst) {
      EXPECT_FALSE(out.file->Sync()) << row.name;
    } else {
      // Writes go on being taken for at most every buffer and one more.
      const std::size_t bound = (kWriteBehindBuffers + 1) * kWriteBehindPiece;
      std::size_t more = 0;
      while (more <= bound && out.file->Write(std::span(data).subspan(past + more, 4096)))
        more += 4096;
      EXPECT_LE(more, bound) << row.name;
    }
    EXPECT_FALSE(out.file->Write(std::span(data).first(10))) << row.name;
    EXPECT_FALSE(out.file->Sync()) << row.name;
    EXPECT_FALSE(out.file->Close()) << row.name;
    const std::lock_guard lock(out.script->mutex);
    EXPECT_LT(out.script->written.size(), row.at) << row.name;
    EXPECT_TRUE(std::equal(out.script->written.begin(), out.script->written.end(), data.begin()))
        << row.name;
    // The failed write was the last one.
    std::uint64_t tried = 0;
    for (const std::size_t n : out.script->sizes) tried += n;
    EXPECT_EQ(tried - out.script->sizes.back(), out.script->written.size()) << row.name;
    EXPECT_EQ(out.script->syncs, 0) << row.name;
    EXPECT_EQ(out.script->closes, 1) << row.name;
  }
}

// Before the threshold, the file's own answer is the write's.
TEST(WriteBehindFile, AFailedWriteBeforeTheThresholdIsReportedByThatWrite) {
  const Bytes data = Pattern(kThreshold, 12);
  CreatedOutput out = Create();
  {
    const std::lock_guard lock(out.script->mutex);
    out.script->failAt = 200000;
  }
  EXPECT_TRUE(out.file->Write(std::span(data).first(150000)));
  EXPECT_FALSE(out.file->Write(std::span(data).subspan(150000, 60000)));
}

// What the file throws on the thread is thrown by the owner's next call
// that learns of it, a write or at the latest the sync; the calls after it
// fail. Before the threshold the write throws it itself.
TEST(WriteBehindFile, AnExceptionOfTheFileReachesTheOwner) {
  const Bytes data = Pattern(3 * kThreshold, 13);
  {
    CreatedOutput out = Create();
    {
      const std::lock_guard lock(out.script->mutex);
      out.script->throwAt = 2 * kThreshold;
    }
    try {
      const bool written = WriteInPieces(*out.file, data, {65536});
      const bool synced = out.file->Sync();
      ADD_FAILURE() << "nothing threw: written " << written << ", synced " << synced;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "the disk went away");
    }
    EXPECT_FALSE(out.file->Write(std::span(data).first(10)));
    EXPECT_FALSE(out.file->Close());
    const std::lock_guard lock(out.script->mutex);
    EXPECT_EQ(out.script->syncs, 0);
    EXPECT_EQ(out.script->closes, 1);
  }
  {
    CreatedOutput out = Create();
    {
      const std::lock_guard lock(out.script->mutex);
      out.script->throwAt = 1000;
    }
    EXPECT_THROW(out.file->Write(std::span(data).first(2000)), std::runtime_error);
  }
}

// A file abandoned without Close, with buffers queued, or after Close: the
// thread is stopped and joined, the file closed once and destroyed, and
// what reached it is a beginning of what was written.
TEST(WriteBehindFile, DestroyingItStopsTheThreadAndClosesTheFile) {
  const Bytes data = Pattern(4 * kThreshold, 14);
  for (const bool closedFirst : {false, true}) {
    CreatedOutput out = Create();
    ASSERT_TRUE(WriteInPieces(*out.file, data, {65536}));
    if (closedFirst) {
      EXPECT_TRUE(out.file->Close());
    }
    const std::shared_ptr<OutputScript> script = out.script;
    out.file.reset();
    const std::lock_guard lock(script->mutex);
    EXPECT_TRUE(script->destroyed) << closedFirst;
    EXPECT_EQ(script->closes, 1) << closedFirst;
    EXPECT_GE(script->written.size(), kThreshold) << closedFirst;
    EXPECT_TRUE(std::equal(script->written.begin(), script->written.end(), data.begin()))
        << closedFirst;
    if (closedFirst) {
      EXPECT_EQ(script->written, data);
    }
  }
}

// No thread can be had: every write goes to the file as it is, on the
// caller's thread.
TEST(WriteBehindFile, WithoutAThreadTheFileIsWrittenAsItIs) {
  const Bytes data = Pattern(3 * kThreshold, 15);
  CreatedOutput out = Create(InlineWorkers());
  ASSERT_TRUE(WriteInPieces(*out.file, data, {65536}));
  EXPECT_TRUE(out.file->Close());
  const std::lock_guard lock(out.script->mutex);
  EXPECT_EQ(out.script->written, data);
  for (std::size_t i = 0; i < out.script->sizes.size(); ++i) {
    EXPECT_EQ(out.script->sizes[i], 65536u) << i;
    EXPECT_EQ(out.script->writers[i], std::this_thread::get_id()) << i;
  }
}

}  // namespace
}  // namespace retaillink::testing

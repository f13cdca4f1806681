#include "platform/native/pipelined_files.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace retaillink::platform {
namespace {

// ---- Reading ahead ----------------------------------------------------------
//
// The thread fills the pieces of a ring in turn, the caller empties them in
// the same order. Both count the pieces they are done with (filled_, taken_,
// only ever growing); a piece is the thread's from the moment it is taken
// until it is filled, and the caller's from then on until it is taken, so
// neither touches the other's bytes. The counts move under the mutex, and
// each side waits only when it must: the caller when nothing is filled, the
// thread when the ring is full, and then until three quarters of it are
// free again, so that it is woken once for many pieces rather than for
// every one.
//
// The thread stops at the length the file had when it was opened, or
// earlier at its end or a failure, and says so together with its last
// piece. The caller hands out what it read; the read that would go past its
// last byte gets the failure there, or, at a plain end, the file itself
// answers: it is read directly from there on. The bytes may have been read
// some time before the caller takes them (at most a ring ahead), and another
// program may have cut the file short since; so every read that reaches the
// length the file had when it was opened first asks for its length again,
// and hands out nothing past it. A file cut short while it is read thus
// comes up short at the latest at its old end, however far ahead the thread
// was: a text file read to the length it had, as the imports read it, gives
// the short read every time.
class ReadAheadFile final : public InputFile {
 public:
  ReadAheadFile(std::unique_ptr<InputFile> inner, std::uint64_t size, ThreadStarter start)
      : inner_(std::move(inner)), promised_(size), start_(start) {}

  ~ReadAheadFile() override { Stop(); }

  ReadAheadFile(const ReadAheadFile&) = delete;
  ReadAheadFile& operator=(const ReadAheadFile&) = delete;

  bool Size(std::uint64_t& size) override {
    const std::lock_guard lock(innerMutex_);
    return inner_->Size(size);
  }

  bool Read(std::span<std::uint8_t> into, std::size_t& got) override {
    got = 0;
    if (mode_ == Mode::kNotStarted) mode_ = Start() ? Mode::kAhead : Mode::kDirect;
    if (mode_ == Mode::kAhead) {
      if (position_ + into.size() >= promised_) {
        std::uint64_t size = 0;
        if (!Size(size)) {
          Finish(Mode::kFailed);
          return false;
        }
        endNow_ = size;
      }
      if (!TakeAhead(into, got)) return false;
    }
    if (mode_ == Mode::kFailed) return false;
    if (mode_ == Mode::kDirect && got < into.size()) {
      std::size_t more = 0;
      const bool read = inner_->Read(into.subspan(got), more);
      got += more;
      return read;
    }
    return true;
  }

 private:
  enum class Mode : std::uint8_t {
    kNotStarted,  // no Read yet
    kAhead,       // the caller takes what the thread read
    kDirect,      // read on the caller's thread: no thread, or past what it read
    kFailed,      // a read failed: every later one fails too
  };
  enum class End : std::uint8_t {
    kNone,    // the thread goes on
    kWhole,   // it read up to the promised length or the file's end
    kFailed,  // a read failed
    kThrew,   // a read threw; thrown_ holds what
  };
  // The thread, once the ring is full, waits until this many pieces are
  // free; the caller tells it of the pieces it took every kPublishEvery.
  static constexpr std::size_t kWakeRoom = kReadAheadPieces / 4 * 3;
  static constexpr std::size_t kPublishEvery = kReadAheadPieces / 4;

  bool Start() {
    try {
      ring_.resize(kReadAheadPieces * kReadAheadPiece);
      thread_ = start_([this] { Run(); });
      return true;
    } catch (...) {
      // No thread, or no room for the ring: the file is read as it is.
      ring_ = {};
      return false;
    }
  }

  void Stop() {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    emptied_.notify_one();
    thread_.join();
  }

  // The thread: one piece after another until the promised length, the
  // file's end, a failure, or the file is destroyed.
  void Run() {
    std::uint64_t at = 0;    // bytes read
    std::size_t filled = 0;  // pieces filled, as filled_
    std::size_t free = 0;    // pieces known to be free
    for (;;) {
      if (free == 0) {
        std::unique_lock lock(mutex_);
        const auto room = [&] { return kReadAheadPieces - (filled - taken_); };
        if (room() == 0) {
          while (!stop_ && room() < kWakeRoom) {
            threadWaits_ = true;
            emptied_.wait(lock);
          }
        }
        if (stop_) return;
        free = room();
      }
      const std::size_t slot = filled % kReadAheadPieces;
      const std::size_t ask =
          static_cast<std::size_t>(std::min<std::uint64_t>(kReadAheadPiece, promised_ - at));
      std::size_t got = 0;
      End end = End::kNone;
      std::exception_ptr thrown;
      try {
        const std::lock_guard inner(innerMutex_);
        if (!inner_->Read(std::span(ring_).subspan(slot * kReadAheadPiece, ask), got)) {
          end = End::kFailed;
        }
      } catch (...) {
        thrown = std::current_exception();
        end = End::kThrew;
      }
      if (end == End::kNone) {
        got = std::min(got, ask);
        lengths_[slot] = got;
        ++filled;
        --free;
        at += got;
        if (got < ask || at == promised_) end = End::kWhole;
      }
      const std::lock_guard lock(mutex_);
      filled_ = filled;
      if (end != End::kNone) {
        end_ = end;
        thrown_ = thrown;
      }
      if (callerWaits_ || end != End::kNone) {
        callerWaits_ = false;
        filledOne_.notify_one();
      }
      if (end != End::kNone || stop_) return;
    }
  }

  // Hands out read-ahead bytes until `into` is full or the thread's bytes
  // are all handed out; mode_ is then kDirect, or kFailed when this read
  // reaches a failure (false, or what the thread caught is thrown).
  bool TakeAhead(std::span<std::uint8_t> into, std::size_t& got) {
    while (got < into.size()) {
      // The file is shorter now than what was read ahead: it ends here.
      if (position_ >= endNow_) return true;
      if (takenHere_ == seen_ || takenHere_ - published_ >= kPublishEvery) Refresh();
      if (endSeen_ != End::kNone && left_ == 0) return Ended();
      const std::size_t slot = takenHere_ % kReadAheadPieces;
      const std::size_t length = lengths_[slot];
      std::size_t n = std::min(length - offset_, into.size() - got);
      n = static_cast<std::size_t>(std::min<std::uint64_t>(n, endNow_ - position_));
      if (endSeen_ != End::kNone) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_));
      std::memcpy(into.data() + got, ring_.data() + slot * kReadAheadPiece + offset_, n);
      got += n;
      offset_ += n;
      position_ += n;
      if (endSeen_ != End::kNone) left_ -= n;
      if (offset_ == length) {
        ++takenHere_;
        offset_ = 0;
      }
    }
    // The whole file is handed out: the ring is given back at once.
    if (endSeen_ == End::kWhole && left_ == 0) Finish(Mode::kDirect);
    return true;
  }

  // Hands the pieces taken to the thread (waking it once enough of the ring is
  // free) and waits for a piece unless one is filled or the thread has
  // ended. Once it has, the bytes left are counted.
  void Refresh() {
    std::unique_lock lock(mutex_);
    taken_ = takenHere_;
    published_ = takenHere_;
    if (threadWaits_ && kReadAheadPieces - (filled_ - taken_) >= kWakeRoom) {
      threadWaits_ = false;
      emptied_.notify_one();
    }
    while (filled_ == takenHere_ && end_ == End::kNone) {
      callerWaits_ = true;
      filledOne_.wait(lock);
    }
    seen_ = filled_;
    if (end_ != End::kNone && endSeen_ == End::kNone) {
      endSeen_ = end_;
      thrownSeen_ = thrown_;
      left_ = 0;
      for (std::size_t i = takenHere_; i < seen_; ++i) left_ += lengths_[i % kReadAheadPieces];
      left_ -= offset_;
    }
  }

  // Every byte read ahead is handed out: a plain end leaves the rest of
  // the file to be read directly, a failure fails this read and every
  // later one.
  bool Ended() {
    if (endSeen_ == End::kWhole) {
      Finish(Mode::kDirect);
      return true;
    }
    Finish(Mode::kFailed);
    if (endSeen_ == End::kThrew) std::rethrow_exception(std::exchange(thrownSeen_, nullptr));
    return false;
  }

  void Finish(Mode mode) {
    Stop();
    mode_ = mode;
    ring_ = {};
  }

  std::unique_ptr<InputFile> inner_;
  const std::uint64_t promised_;  // the length at opening: read ahead up to here
  const ThreadStarter start_;
  std::mutex innerMutex_;  // one call of the inner file at a time

  std::vector<std::uint8_t> ring_;
  std::array<std::size_t, kReadAheadPieces> lengths_{};  // bytes in each piece filled
  std::thread thread_;

  // Between the thread and the caller, under the mutex.
  std::mutex mutex_;
  std::condition_variable filledOne_;  // the caller waits on it
  std::condition_variable emptied_;    // the thread waits on it
  std::size_t filled_ = 0;
  std::size_t taken_ = 0;
  End end_ = End::kNone;  // set together with the last piece filled
  std::exception_ptr thrown_;
  bool stop_ = false;
  bool threadWaits_ = false;
  bool callerWaits_ = false;

  // The caller's own.
  Mode mode_ = Mode::kNotStarted;
  std::size_t takenHere_ = 0;   // pieces handed out whole
  std::size_t published_ = 0;   // ... of which the thread knows
  std::size_t seen_ = 0;        // pieces known to be filled
  std::size_t offset_ = 0;      // bytes handed out of the next piece
  std::uint64_t position_ = 0;  // bytes handed out
  End endSeen_ = End::kNone;    // how the thread ended, once known
  std::exception_ptr thrownSeen_;
  std::uint64_t left_ = 0;  // bytes read ahead not yet handed out, once the end is known
  // The file's length when a read last reached the length it had at
  // opening: nothing past it is handed out.
  std::uint64_t endNow_ = std::numeric_limits<std::uint64_t>::max();
};

// ---- Writing behind ---------------------------------------------------------
//
// Writes are gathered into the next of a few buffers; a full one is queued,
// and the thread writes the queued buffers to the file in turn and hands
// them back. queued_ and written_ count the buffers (only ever growing); a
// buffer is the owner's until it is queued, and the thread's from then on
// until it is written, so neither touches the other's bytes. Each side
// wakes the other only when there is enough to do: the thread once two
// buffers are queued (or the owner waits for it), the owner once two are
// free again (or every one, when it waits for all).
//
// The first failure of the file is kept; the buffers queued after it are
// handed back unwritten, and the owner's next call reports it, at the
// latest the call that needs a buffer once all are queued, or Sync and
// Close, which wait until every buffer is written: the file is the owner's
// alone while they use it.
class WriteBehindFile final : public OutputFile {
 public:
  WriteBehindFile(std::unique_ptr<OutputFile> inner, ThreadStarter start)
      : inner_(std::move(inner)), start_(start) {}

  // An abandoned file: what is queued may be dropped; the file is closed.
  ~WriteBehindFile() override {
    Stop();
    if (closed_) return;
    try {
      inner_->Close();
    } catch (...) {
      // Nobody is left to tell.
    }
  }

  WriteBehindFile(const WriteBehindFile&) = delete;
  WriteBehindFile& operator=(const WriteBehindFile&) = delete;

  bool Write(std::span<const std::uint8_t> bytes) override {
    if (lost_) return false;
    if (mode_ == Mode::kDirect && handed_ >= kPipelineThreshold) {
      mode_ = Start() ? Mode::kBehind : Mode::kAlwaysDirect;
    }
    handed_ += bytes.size();
    if (mode_ != Mode::kBehind) return inner_->Write(bytes);
    if (failed_.load(std::memory_order_acquire)) return Lost();
    while (!bytes.empty()) {
      if (!filling_ && !TakeBuffer()) return Lost();
      std::vector<std::uint8_t>& buffer = buffers_[queuedHere_ % kWriteBehindBuffers];
      const std::size_t n = std::min(bytes.size(), kWriteBehindPiece - buffer.size());
      buffer.insert(buffer.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
      bytes = bytes.subspan(n);
      if (buffer.size() == kWriteBehindPiece) Queue(kWakeQueued);
    }
    return true;
  }

  bool Sync() override {
    if (lost_) return false;
    if (mode_ == Mode::kBehind && !WaitForAll()) return Lost();
    return inner_->Sync();
  }

  bool Close() override {
    bool whole = !lost_;
    if (mode_ == Mode::kBehind) {
      whole = WaitForAll() && whole;
      Stop();
      mode_ = Mode::kAlwaysDirect;
    }
    closed_ = true;
    const bool closed = inner_->Close();
    if (!whole) return Lost();
    return closed;
  }

 private:
  enum class Mode : std::uint8_t {
    kDirect,        // written directly, so far
    kBehind,        // written by the thread
    kAlwaysDirect,  // written directly for good: no thread, or it has stopped
  };
  // The thread is woken once this many buffers are queued, the owner once
  // no more than this many are (when it waits for a buffer).
  static constexpr std::size_t kWakeQueued = 2;
  static constexpr std::size_t kWakeFree = kWriteBehindBuffers - 2;

  bool Start() {
    try {
      for (auto& buffer : buffers_) buffer.reserve(kWriteBehindPiece);
      thread_ = start_([this] { Run(); });
      return true;
    } catch (...) {
      return false;  // no thread: the file is written as it is
    }
  }

  void Stop() {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    queuedOne_.notify_one();
    thread_.join();
  }

  // The thread: the queued buffers in turn, until the file is closed or
  // destroyed.
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      while (!stop_ && written_ == queued_) {
        threadWaits_ = true;
        queuedOne_.wait(lock);
      }
      if (stop_) return;
      std::vector<std::uint8_t>& buffer = buffers_[written_ % kWriteBehindBuffers];
      const bool write = !failed_.load(std::memory_order_relaxed);
      lock.unlock();
      bool ok = true;
      std::exception_ptr thrown;
      if (write) {
        try {
          ok = inner_->Write(buffer);
        } catch (...) {
          thrown = std::current_exception();
          ok = false;
        }
      }
      buffer.clear();
      lock.lock();
      if (!ok && !failed_.load(std::memory_order_relaxed)) {
        thrown_ = thrown;
        failed_.store(true, std::memory_order_release);
      }
      ++written_;
      if (ownerWaits_ && (queued_ - written_ <= ownerWaitsFor_ || !ok)) {
        ownerWaits_ = false;
        writtenOne_.notify_one();
      }
    }
  }

  // Waits until no more than `pending` buffers are queued, or the file has
  // failed. false when it has.
  bool WaitUntilQueued(std::unique_lock<std::mutex>& lock, std::size_t pending) {
    while (!failed_.load(std::memory_order_relaxed) && queued_ - written_ > pending) {
      ownerWaits_ = true;
      ownerWaitsFor_ = pending;
      writtenOne_.wait(lock);
    }
    return !failed_.load(std::memory_order_relaxed);
  }

  // The next buffer to gather into; false when the file has failed.
  bool TakeBuffer() {
    std::unique_lock lock(mutex_);
    if (queued_ - written_ == kWriteBehindBuffers && !WaitUntilQueued(lock, kWakeFree))
      return false;
    if (failed_.load(std::memory_order_relaxed)) return false;
    filling_ = true;
    return true;
  }

  // Hands the buffer gathered into to the thread, waking it once `wake`
  // buffers are queued.
  void Queue(std::size_t wake) {
    filling_ = false;
    ++queuedHere_;
    const std::lock_guard lock(mutex_);
    queued_ = queuedHere_;
    if (threadWaits_ && queued_ - written_ >= wake) {
      threadWaits_ = false;
      queuedOne_.notify_one();
    }
  }

  // Queues what is gathered and waits until every buffer is written; false
  // when the file failed.
  bool WaitForAll() {
    if (filling_) Queue(1);
    {
      const std::lock_guard lock(mutex_);
      if (threadWaits_ && queued_ != written_) {
        threadWaits_ = false;
        queuedOne_.notify_one();
      }
    }
    std::unique_lock lock(mutex_);
    return WaitUntilQueued(lock, 0);
  }

  // The file failed on the thread: this call and every later one say so;
  // the first of them throws what the file threw there, if it did. The
  // thread sets thrown_ before failed_, and never again, so once the owner
  // has seen failed_, thrown_ is its to read.
  bool Lost() {
    lost_ = true;
    if (thrown_ && !thrownHanded_) {
      thrownHanded_ = true;
      std::rethrow_exception(thrown_);
    }
    return false;
  }

  std::unique_ptr<OutputFile> inner_;
  const ThreadStarter start_;
  std::array<std::vector<std::uint8_t>, kWriteBehindBuffers> buffers_;
  std::thread thread_;

  // Between the thread and the owner, under the mutex; failed_ is read by
  // the owner without it too.
  std::mutex mutex_;
  std::condition_variable queuedOne_;   // the thread waits on it
  std::condition_variable writtenOne_;  // the owner waits on it
  std::size_t queued_ = 0;
  std::size_t written_ = 0;
  std::atomic<bool> failed_{false};
  std::exception_ptr thrown_;
  bool stop_ = false;
  bool threadWaits_ = false;
  bool ownerWaits_ = false;
  std::size_t ownerWaitsFor_ = 0;  // ... until no more than this many are queued

  // The owner's own.
  Mode mode_ = Mode::kDirect;
  std::uint64_t handed_ = 0;    // bytes handed to Write
  std::size_t queuedHere_ = 0;  // buffers queued, as queued_
  bool filling_ = false;  // buffers_[queuedHere_ % kWriteBehindBuffers] is being gathered into
  bool lost_ = false;     // a failure of the thread was reported
  bool thrownHanded_ = false;
  bool closed_ = false;
};

}  // namespace

std::thread StartThread(std::function<void()> work) { return std::thread(std::move(work)); }

std::unique_ptr<InputFile> ReadAhead(std::unique_ptr<InputFile> file, std::uint64_t size,
                                     ThreadStarter start) {
  if (!file || size <= kPipelineThreshold) return file;
  return std::make_unique<ReadAheadFile>(std::move(file), size, start);
}

std::unique_ptr<OutputFile> WriteBehind(std::unique_ptr<OutputFile> file, ThreadStarter start) {
  if (!file) return file;
  return std::make_unique<WriteBehindFile>(std::move(file), start);
}

}  // namespace retaillink::platform

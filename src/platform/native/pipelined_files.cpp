#include "platform/native/pipelined_files.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/native/bounded_pipe.hpp"

namespace retaillink::platform {
namespace {

// ---- Reading ahead ----------------------------------------------------------
//
// The job reads the file piece after piece into the pipe, the caller's
// reads take the bytes from it. The job stops at the length the file had
// when it was opened, or earlier at its end or a failure, and the pipe
// carries which it was behind the last piece. The caller hands out what was
// read; the read that would go past its last byte gets the failure there,
// or, at a plain end, the file itself answers: it is read directly from
// there on. The bytes may have been read some time before the caller takes
// them (at most a pipe ahead), and another program may have cut the file
// short since; so every read that reaches the length the file had when it
// was opened first asks for its length again, and hands out nothing past
// it. A file cut short while it is read thus comes up short at the latest
// at its old end, however far ahead the job was: a text file read to the
// length it had, as the imports read it, gives the short read every time.
class ReadAheadFile final : public InputFile {
 public:
  ReadAheadFile(std::unique_ptr<InputFile> inner, std::uint64_t size, Workers& workers)
      : inner_(std::move(inner)), promised_(size), workers_(workers) {}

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
    kAhead,       // the caller takes what the job read
    kDirect,      // read on the caller's thread: no thread, or past what the job read
    kFailed,      // a read failed: every later one fails too
  };

  bool Start() {
    try {
      // The job, once the pipe is full, waits until three quarters of it are
      // free, so that it is woken once for many pieces; the caller waits only
      // when it has read everything, and goes on with the first piece put.
      pipe_.emplace(kReadAheadPiece, kReadAheadPieces,
                    BoundedPipe::Wakes{kReadAheadPieces / 4 * 3, 1});
    } catch (...) {
      return false;  // no room for the pipe: the file is read as it is
    }
    job_ = workers_.Beside([this] { Run(); });
    if (job_.Running()) return true;
    pipe_.reset();  // no thread: the same
    return false;
  }

  void Stop() {
    if (!job_.Pending()) return;
    pipe_->Abandon();
    job_ = Job();  // waits for it
  }

  // The job: one piece after another until the promised length, the file's
  // end, a failure, or the caller is done with the file.
  void Run() {
    std::uint64_t at = 0;
    while (at < promised_) {
      const std::span<std::uint8_t> piece = pipe_->Fill();
      if (piece.empty()) return;
      const auto ask =
          static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), promised_ - at));
      std::size_t got = 0;
      bool read = false;
      std::exception_ptr thrown;
      try {
        const std::lock_guard lock(innerMutex_);
        read = inner_->Read(piece.first(ask), got);
      } catch (...) {
        thrown = std::current_exception();
      }
      if (!read) {
        // Handed over whole once the handler is left: from here on the
        // exception is the caller's alone.
        pipe_->Fail(std::move(thrown));
        return;
      }
      got = std::min(got, ask);
      if (got > 0) pipe_->Put(got);
      at += got;
      if (got < ask) break;
    }
    pipe_->Close();
  }

  // Hands out read-ahead bytes until `into` is full or the job's bytes are
  // all handed out; mode_ is then kDirect, or kFailed when this read reaches
  // a failure (false, or what the job caught is thrown).
  bool TakeAhead(std::span<std::uint8_t> into, std::size_t& got) {
    while (got < into.size()) {
      // The file is shorter now than what was read ahead: it ends here.
      if (position_ >= endNow_) return true;
      if (piece_.empty()) {
        piece_ = pipe_->Take();
        if (piece_.empty()) return Ended();
      }
      std::size_t n = std::min(piece_.size() - offset_, into.size() - got);
      n = static_cast<std::size_t>(std::min<std::uint64_t>(n, endNow_ - position_));
      std::memcpy(into.data() + got, piece_.data() + offset_, n);
      got += n;
      offset_ += n;
      position_ += n;
      if (offset_ == piece_.size()) {
        pipe_->Release();
        piece_ = {};
        offset_ = 0;
      }
    }
    return true;
  }

  // Every byte read ahead is handed out: a plain end leaves the rest of
  // the file to be read directly, a failure fails this read and every
  // later one.
  bool Ended() {
    const BoundedPipe::End end = pipe_->Ending();
    const std::exception_ptr thrown = pipe_->TakeThrown();
    if (end == BoundedPipe::End::kClosed) {
      Finish(Mode::kDirect);
      return true;
    }
    Finish(Mode::kFailed);
    if (thrown) std::rethrow_exception(thrown);
    return false;
  }

  void Finish(Mode mode) {
    Stop();
    mode_ = mode;
    piece_ = {};
    offset_ = 0;
    pipe_.reset();
  }

  std::unique_ptr<InputFile> inner_;
  const std::uint64_t promised_;  // the length at opening: read ahead up to here
  Workers& workers_;
  std::mutex innerMutex_;  // one call of the inner file at a time
  std::optional<BoundedPipe> pipe_;

  // The caller's own.
  Mode mode_ = Mode::kNotStarted;
  std::span<const std::uint8_t> piece_;  // the piece being handed out
  std::size_t offset_ = 0;               // bytes handed out of it
  std::uint64_t position_ = 0;           // bytes handed out
  // The file's length when a read last reached the length it had at
  // opening: nothing past it is handed out.
  std::uint64_t endNow_ = std::numeric_limits<std::uint64_t>::max();

  Job job_;  // last: it ends before what it works on goes
};

// ---- Writing behind ---------------------------------------------------------
//
// Each write is queued in the pipe, in pieces of at most the pipe's piece
// (the writes of a device file are gathered to that size already), and the
// job writes them to the file in turn. The first failure of the file ends
// the job and the pipe; the owner's next call reports it, at the latest the
// call that needs a piece once all are queued, or Sync and Close, which wait
// until every piece is written: the file is the owner's alone while they
// use it.
class WriteBehindFile final : public OutputFile {
 public:
  WriteBehindFile(std::unique_ptr<OutputFile> inner, Workers& workers)
      : inner_(std::move(inner)), workers_(workers) {}

  // An abandoned file: what is queued may be dropped; the file is closed.
  ~WriteBehindFile() override {
    StopBehind();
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
    if (mode_ == Mode::kDirect && handed_ >= workers_.Policy().pipelineBytes) {
      mode_ = Start() ? Mode::kBehind : Mode::kAlwaysDirect;
    }
    handed_ += bytes.size();
    if (mode_ != Mode::kBehind) return inner_->Write(bytes);
    while (!bytes.empty()) {
      const std::span<std::uint8_t> piece = pipe_->Fill();
      if (piece.empty()) return Lost();
      const std::size_t n = std::min(bytes.size(), piece.size());
      std::memcpy(piece.data(), bytes.data(), n);
      pipe_->Put(n);
      bytes = bytes.subspan(n);
    }
    return true;
  }

  bool Sync() override {
    if (lost_) return false;
    if (mode_ == Mode::kBehind && !pipe_->Drain()) return Lost();
    return inner_->Sync();
  }

  bool Close() override {
    bool whole = !lost_;
    if (mode_ == Mode::kBehind) {
      whole = pipe_->Drain() && whole;
      if (!whole) thrown_ = pipe_->TakeThrown();
      pipe_->Close();
      job_ = Job();  // the job ends once the pipe is empty
      pipe_.reset();
      mode_ = Mode::kAlwaysDirect;
    }
    // The file may stay open a while, held: its pipe went above.
    closed_ = true;
    const bool closed = inner_->Close();
    if (!whole) return Lost();
    return closed;
  }

  // The file's own, once a failure was reported: the job has stopped
  // writing by then.
  std::error_code Error() const override { return inner_->Error(); }

  bool RenameTo(FileSystem& files, const NativePath& from, const NativePath& to) override {
    return inner_->RenameTo(files, from, to);
  }
  // An abandoned file is removed once its job has stopped; what was still
  // queued is dropped, and the file takes no more writes.
  bool RemoveFrom(FileSystem& files, const NativePath& path) override {
    if (mode_ == Mode::kBehind) {
      StopBehind();
      mode_ = Mode::kAlwaysDirect;
      lost_ = true;
    }
    return inner_->RemoveFrom(files, path);
  }

 private:
  enum class Mode : std::uint8_t {
    kDirect,        // written directly, so far
    kBehind,        // written by the job
    kAlwaysDirect,  // written directly for good: no thread, or the job has ended
  };

  // Stops the job where it is, dropping what is queued, and waits for it.
  void StopBehind() {
    if (!job_.Pending()) return;
    pipe_->Abandon();
    job_ = Job();  // waits for it
    pipe_.reset();
  }

  bool Start() {
    try {
      pipe_.emplace(kWritePiece, kWriteBehindPieces);
    } catch (...) {
      return false;  // no room for the pipe: the file is written as it is
    }
    job_ = workers_.Beside([this] { Run(); });
    if (job_.Running()) return true;
    pipe_.reset();  // no thread: the same
    return false;
  }

  // The job: the queued pieces in turn, until the file is closed, fails or
  // is abandoned.
  void Run() {
    for (;;) {
      const std::span<const std::uint8_t> piece = pipe_->Take();
      if (piece.empty()) return;
      bool written = false;
      std::exception_ptr thrown;
      try {
        written = inner_->Write(piece);
      } catch (...) {
        thrown = std::current_exception();
      }
      if (!written) {
        // As the reading job hands its exception over.
        pipe_->Fail(std::move(thrown));
        return;
      }
      pipe_->Release();
    }
  }

  // The file failed on the job: this call and every later one say so; the
  // first of them throws what the file threw there, if it did.
  bool Lost() {
    lost_ = true;
    if (pipe_ && !thrown_) thrown_ = pipe_->TakeThrown();
    if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
    return false;
  }

  std::unique_ptr<OutputFile> inner_;
  Workers& workers_;
  std::optional<BoundedPipe> pipe_;

  Mode mode_ = Mode::kDirect;
  std::uint64_t handed_ = 0;  // bytes handed to Write
  std::exception_ptr thrown_;
  bool lost_ = false;  // a failure of the job was reported
  bool closed_ = false;

  Job job_;  // last: it ends before what it works on goes
};

}  // namespace

std::unique_ptr<InputFile> ReadAhead(std::unique_ptr<InputFile> file, std::uint64_t size,
                                     Workers& workers) {
  if (!file || size <= workers.Policy().pipelineBytes) return file;
  return std::make_unique<ReadAheadFile>(std::move(file), size, workers);
}

std::unique_ptr<OutputFile> WriteBehind(std::unique_ptr<OutputFile> file, Workers& workers) {
  if (!file) return file;
  return std::make_unique<WriteBehindFile>(std::move(file), workers);
}

}  // namespace retaillink::platform

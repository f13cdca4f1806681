// Files on POSIX systems. Paths are bytes already, so the path rule only
// maps null to the empty path. POSIX has no share modes.
//
// Device files are created exclusively under their partial names and never
// through a link: O_CREAT | O_EXCL fails on any name that exists, a link
// that leads nowhere included, and O_NOFOLLOW says so once more. rename()
// then replaces whatever sits at the device file's name, a link itself
// rather than what it leads to, in one step: the name points at the old
// entry or at the complete file, never at anything between.
//
// An import holds the files it creates with flock() from their creation
// until it ends, renamed or not: another import that finds one at a partial
// name, or at a device file's name, and cannot take its hold leaves it
// alone, since a live import is writing or sending it; a leftover of an
// import that was killed has no hold and is removed. Before a file is
// renamed or removed by the import that wrote it, its name is checked to
// lead to it still (device and inode), so no import ever puts another's file
// in place. File systems without flock() work as before, without the hold.
//
// A large text file is read ahead, and a large device file written behind,
// by a job of the workers (native/pipelined_files.hpp): the import's thread
// then makes no read or write calls of its own for them.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/native/native_backends.hpp"
#include "platform/native/pipelined_files.hpp"
#include "platform/seams/import_concurrency.hpp"
#include "platform/seams/workers.hpp"

namespace retaillink::platform {
namespace {

// The reason for the last call of this thread that failed.
thread_local std::error_code t_lastError;

bool Failed(std::error_code why) {
  t_lastError = why;
  return false;
}
std::error_code ErrnoError() { return {errno, std::generic_category()}; }
// Why the path rule refuses a path.
std::error_code RefusedPathError(const NativePath& path) {
  return std::make_error_code(path.empty() ? std::errc::no_such_file_or_directory
                                           : std::errc::filename_too_long);
}

enum class Hold { kTaken, kHeldByAnother, kNone };

// Takes the import's hold on the file open at fd without waiting. kNone
// where the file system has no flock(): the file is then used unheld.
Hold TakeHold(int fd) {
  int rc = 0;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return Hold::kTaken;
  return errno == EWOULDBLOCK ? Hold::kHeldByAnother : Hold::kNone;
}

// Whether path, not followed, leads to the file open at fd; when not, why.
bool LeadsTo(const NativePath& path, int fd, std::error_code& why) {
  struct stat held {};
  struct stat named {};
  if (::fstat(fd, &held) != 0) {
    why = ErrnoError();
    return false;
  }
  if (::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
      named.st_ino == held.st_ino)
    return true;
  why = FileFault::kReplaced;
  return false;
}

// Takes the hold on the regular file at path, for as long as the returned
// descriptor stays open (-1 when there is nothing of the kind there, or a
// file this process cannot read, which is none of an import's: they are
// created readable). false when a live import holds it.
bool HoldWhatIsAt(const NativePath& path, int& fd) {
  fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular && TakeHold(fd) != Hold::kHeldByAnother) return true;
  ::close(fd);
  fd = -1;
  return !regular;
}

// Freeing a removed file's blocks and cached pages happens when its last
// descriptor closes, and for a device file of tens of megabytes that takes
// milliseconds. A removal keeps a descriptor of the file (O_PATH: it opens
// nothing, so it has no effect on a pipe or a device), unlinks the name and
// leaves the closing to a job, so the import goes on at once. The name is
// gone when Remove returns, as with a plain unlink. The job stays, idle,
// from the first such close until the file system ends; where the workers
// have no thread for it, every descriptor is closed at once.
class DeferredCloser {
 public:
  explicit DeferredCloser(Workers& workers) : workers_(workers), owner_(::getpid()) {}
  ~DeferredCloser() {
    if (!state_) return;
    if (!Owned()) {
      // A child made by fork() has a copy of the state but not the thread,
      // and the copied mutex and condition may be held by it for ever: the
      // copy is left as it is.
      (void)state_.release();
      return;
    }
    {
      const std::lock_guard lock(state_->mutex);
      state_->stop = true;
    }
    state_->wake.notify_one();
    state_->job = Job();  // waits for it
  }
  DeferredCloser(const DeferredCloser&) = delete;
  DeferredCloser& operator=(const DeferredCloser&) = delete;

  // Waits until every descriptor handed to Close is closed.
  void Settle() noexcept {
    if (!state_ || !Owned()) return;
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [this] { return state_->pending.empty() && !state_->closing; });
  }

  // Closes fd now or soon; the descriptor is never used again by the caller.
  void Close(int fd) {
    if (Owned()) {
      try {
        if (state_ || Start()) {
          {
            const std::lock_guard lock(state_->mutex);
            state_->pending.push_back(fd);
          }
          state_->wake.notify_one();
          return;
        }
      } catch (...) {
        // No room: the caller waits for the close instead.
      }
    }
    ::close(fd);
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::vector<int> pending;
    bool closing = false;  // the job is closing one it took
    bool stop = false;
    Job job;  // last: it ends before the rest goes
  };

  bool Owned() const { return ::getpid() == owner_; }

  // false when the workers have no thread for the job.
  bool Start() {
    auto state = std::make_unique<State>();
    State& s = *state;
    s.job = workers_.Beside([&s] { Run(s); });
    if (!s.job.Running()) return false;
    state_ = std::move(state);
    return true;
  }

  static void Run(State& s) {
    std::unique_lock lock(s.mutex);
    for (;;) {
      s.wake.wait(lock, [&s] { return s.stop || !s.pending.empty(); });
      while (!s.pending.empty()) {
        const int fd = s.pending.back();
        s.pending.pop_back();
        s.closing = true;
        lock.unlock();
        ::close(fd);
        lock.lock();
        s.closing = false;
      }
      s.idle.notify_all();
      if (s.stop) return;
    }
  }

  Workers& workers_;
  const pid_t owner_;
  std::unique_ptr<State> state_;  // from the first deferred close on
};

class PosixInputFile final : public InputFile {
 public:
  explicit PosixInputFile(int fd) : fd_(fd) {}
  ~PosixInputFile() override { ::close(fd_); }

  bool Size(std::uint64_t& size) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
  }

  bool Read(std::span<std::uint8_t> into, std::size_t& got) override {
    got = 0;
    while (got < into.size()) {
      const ssize_t n = ::read(fd_, into.data() + got, into.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;  // end of file
      got += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

class PosixOutputFile final : public OutputFile {
 public:
  // hold: a second descriptor of the same open file, which keeps the hold
  // once fd is closed.
  PosixOutputFile(int fd, int hold) : fd_(fd), hold_(hold) {}
  ~PosixOutputFile() override {
    Close();
    ::close(hold_);
  }
  PosixOutputFile(const PosixOutputFile&) = delete;
  PosixOutputFile& operator=(const PosixOutputFile&) = delete;

  bool Write(std::span<const std::uint8_t> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        return Fail(n < 0 ? ErrnoError() : std::make_error_code(std::errc::no_space_on_device));
      done += static_cast<std::size_t>(n);
    }
    written_ += done;
    StartWriteback();
    return true;
  }

  // fdatasync writes the data and what is needed to read them back (the
  // length), not the times. It must come before the rename: otherwise the
  // file system may store the new name before the data, and after a power
  // loss the device file's name could point at a file cut short or empty.
  bool Sync() override {
    if (fd_ < 0) return Fail(std::make_error_code(std::errc::bad_file_descriptor));
    int rc = 0;
    do {
      rc = ::fdatasync(fd_);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 || Fail(ErrnoError());
  }

  bool Close() override {
    if (fd_ < 0) return true;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 || Fail(ErrnoError());
  }

  std::error_code Error() const override { return error_; }

  bool RenameTo(FileSystem&, const NativePath& from, const NativePath& to) override {
    if (IsRefusedPartialPath(from)) return Failed(RefusedPathError(from));
    if (IsRefusedPath(to)) return Failed(RefusedPathError(to));
    std::error_code why;
    if (!LeadsTo(from, hold_, why)) return Failed(why);
    // What sits at `to` is held across the rename: a live import's device
    // file is not replaced, and no other import deletes what is there (or
    // puts a file there: it would have to hold the partial name, which
    // this one holds) meanwhile.
    int replaced = -1;
    if (!HoldWhatIsAt(to, replaced)) return Failed(FileFault::kHeld);
    // rename() refuses to put a file in a directory's place.
    const bool renamed = ::rename(from.c_str(), to.c_str()) == 0;
    if (!renamed) why = ErrnoError();
    if (replaced >= 0) ::close(replaced);
    return renamed || Failed(why);
  }

  bool RemoveFrom(FileSystem&, const NativePath& path) override {
    if (IsRefusedPartialPath(path)) return Failed(RefusedPathError(path));
    std::error_code why;
    if (!LeadsTo(path, hold_, why)) return Failed(why);
    return ::unlink(path.c_str()) == 0 || Failed(ErrnoError());
  }

 private:
  bool Fail(std::error_code why) {
    if (!error_) error_ = why;
    return false;
  }

  // Every few megabytes written, the system is asked to start writing them
  // to the disk without waiting for it, so that the flush before the rename
  // finds little left to write. Only a hint: a failure is the flush's to
  // report. It runs on the thread that writes, the file's job once the
  // file is written behind.
  void StartWriteback() {
#if defined(SYNC_FILE_RANGE_WRITE)
    if (written_ - started_ < kWritebackStep) return;
    (void)::sync_file_range(fd_, static_cast<off_t>(started_),
                            static_cast<off_t>(written_ - started_), SYNC_FILE_RANGE_WRITE);
    started_ = written_;
#endif
  }

  int fd_;
  const int hold_;
  std::error_code error_;
  std::uint64_t written_ = 0;  // bytes written through this descriptor
  std::uint64_t started_ = 0;  // bytes whose writing to the disk has begun
};

class PosixFileSystem final : public FileSystem {
 public:
  explicit PosixFileSystem(Workers& workers) : workers_(workers), closer_(workers) {}

  NativePath ConvertPath(const char* narrow) override {
    return narrow ? NativePath(narrow) : NativePath();
  }

  bool Exists(const NativePath& path) override {
    struct stat st {};
    return !IsRefusedPath(path) && ::lstat(path.c_str(), &st) == 0;
  }

  bool Remove(const NativePath& path) override {
    if (IsRefusedPartialPath(path)) return Failed(RefusedPathError(path));
    // A file that nobody may write is read-only, and a read-only file is
    // not deleted, as on Windows, whatever the folder allows (and for root
    // too). unlink never removes a directory, empty or not.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Failed(ErrnoError());
    if (S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
      return Failed(std::make_error_code(std::errc::permission_denied));
    // Only a regular file is worth a descriptor: it tells whether a live
    // import holds the file, and the rest frees nothing.
    int held = -1;
    if (S_ISREG(st.st_mode)) {
      held = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      // Gone meanwhile: whatever another import puts there next is not
      // this one's to remove.
      if (held < 0 && errno == ENOENT) return Failed(ErrnoError());
      std::error_code why;
      if (held >= 0 && (TakeHold(held) == Hold::kHeldByAnother || !LeadsTo(path, held, why))) {
        ::close(held);
        return Failed(FileFault::kHeld);
      }
#if defined(O_PATH)
      // Unreadable, so no import's: a descriptor that opens nothing.
      if (held < 0) held = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
#endif
    }
    const bool removed = ::unlink(path.c_str()) == 0;
    const std::error_code why = removed ? std::error_code() : ErrnoError();
    if (held >= 0) {
      if (removed) {
        closer_.Close(held);
      } else {
        ::close(held);
      }
    }
    return removed || Failed(why);
  }

  void SettleRemovals() noexcept override { closer_.Settle(); }

  std::unique_ptr<InputFile> OpenForReading(const NativePath& path) override {
    if (IsRefusedPath(path)) {
      Failed(RefusedPathError(path));
      return nullptr;
    }
    // Without O_NONBLOCK, opening a pipe waits for a writer, for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      Failed(ErrnoError());
      return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !Blocking(fd)) {
      Failed(S_ISDIR(st.st_mode)   ? std::make_error_code(std::errc::is_a_directory)
             : S_ISREG(st.st_mode) ? ErrnoError()
                                   : std::make_error_code(std::errc::invalid_argument));
      ::close(fd);
      return nullptr;
    }
    // Read ahead up to the length it has now, when that is long enough.
    return ReadAhead(std::make_unique<PosixInputFile>(fd), static_cast<std::uint64_t>(st.st_size),
                     workers_);
  }

  std::unique_ptr<OutputFile> CreateNew(const NativePath& path) override {
    if (IsRefusedPartialPath(path)) {
      Failed(RefusedPathError(path));
      return nullptr;
    }
    // Nothing that exists is opened, so no pipe or device is either.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      Failed(ErrnoError());
      return nullptr;
    }
    // Held at once; another import that took the new file for a leftover
    // in between has its hold, or has removed it already.
    std::error_code why;
    const int hold = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (hold < 0) {
      why = ErrnoError();
      if (LeadsTo(path, fd, why)) ::unlink(path.c_str());
    } else if (TakeHold(hold) == Hold::kHeldByAnother || !LeadsTo(path, hold, why)) {
      why = FileFault::kHeld;
    } else {
      return WriteBehind(std::make_unique<PosixOutputFile>(fd, hold), workers_);
    }
    if (hold >= 0) ::close(hold);
    ::close(fd);
    Failed(why);
    return nullptr;
  }

  bool Rename(const NativePath& from, const NativePath& to) override {
    if (IsRefusedPartialPath(from)) return Failed(RefusedPathError(from));
    if (IsRefusedPath(to)) return Failed(RefusedPathError(to));
    // rename() refuses to put a file in a directory's place.
    return ::rename(from.c_str(), to.c_str()) == 0 || Failed(ErrnoError());
  }

  std::error_code LastError() const override { return t_lastError; }

  FileFacts Describe(const NativePath& path) override {
    FileFacts facts;
    struct stat st {};
    if (IsRefusedPath(path) || ::stat(path.c_str(), &st) != 0) {
      facts.kind = errno == ENOENT || errno == ENOTDIR || IsRefusedPath(path) ? FileKind::kMissing
                                                                              : FileKind::kUnknown;
      return facts;
    }
    facts.kind = S_ISREG(st.st_mode)    ? FileKind::kRegular
                 : S_ISDIR(st.st_mode)  ? FileKind::kDirectory
                 : S_ISFIFO(st.st_mode) ? FileKind::kPipe
                 : S_ISCHR(st.st_mode)  ? FileKind::kCharacterDevice
                 : S_ISBLK(st.st_mode)  ? FileKind::kBlockDevice
                 : S_ISSOCK(st.st_mode) ? FileKind::kSocket
                                        : FileKind::kOther;
    facts.size = static_cast<std::uint64_t>(st.st_size);
    facts.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    facts.volume = static_cast<std::uint64_t>(st.st_dev);
    facts.index = static_cast<std::uint64_t>(st.st_ino);
    return facts;
  }

 private:
  // Reads and writes of a file once open wait as usual.
  static bool Blocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
  }

  Workers& workers_;
  DeferredCloser closer_;
};

}  // namespace

std::unique_ptr<FileSystem> MakeNativeFileSystem(Workers& workers) {
  return std::make_unique<PosixFileSystem>(workers);
}

}  // namespace retaillink::platform

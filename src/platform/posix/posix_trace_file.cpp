// The trace file on POSIX systems: one descriptor opened with O_APPEND, so
// every write lands at the file's current end, also after a reader has
// truncated it; each text goes out with write(2), no stdio buffer between.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/native/native_backends.hpp"

namespace retaillink::platform {
namespace {

class PosixTraceFile final : public TraceSink {
 public:
  explicit PosixTraceFile(std::string path) : path_(std::move(path)) {}
  ~PosixTraceFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixTraceFile(const PosixTraceFile&) = delete;
  PosixTraceFile& operator=(const PosixTraceFile&) = delete;

  void Write(std::string_view text) override {
    if (fd_ < 0 && !Open()) return;
    if (pipe_) {
      WriteToPipe(text);
    } else {
      WriteAll(text);
    }
  }

 private:
  bool Open() {
    if (path_.empty()) return false;
    // Opened without blocking, so that a FIFO nobody reads fails at once
    // instead of holding the call for ever; the writes then block as usual.
    const int fd =
        ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return false;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    struct stat st {};
    pipe_ = ::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
    fd_ = fd;
    return true;
  }

  // Returns false when the text could not all be written; the rest is
  // dropped.
  bool WriteAll(std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::write(fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // A pipe whose reader has gone raises SIGPIPE, which would end the host
  // process; it is blocked for the write, and the one the write raised is
  // taken back, so the write just fails.
  void WriteToPipe(std::string_view text) {
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    if (::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous) != 0) return;
    sigset_t pending;
    sigemptyset(&pending);
    const bool alreadyPending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    if (!WriteAll(text) && errno == EPIPE && !alreadyPending) {
      const timespec now{};
      while (::sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }

  std::string path_;
  int fd_ = -1;
  bool pipe_ = false;
};

}  // namespace

std::unique_ptr<TraceSink> MakeNativeTraceFile(std::string path) {
  return std::make_unique<PosixTraceFile>(std::move(path));
}

}  // namespace retaillink::platform

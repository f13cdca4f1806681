// Files on POSIX systems. Paths are bytes already, so the path rule only
// maps null to the empty path. POSIX has no share modes.
//
// Device files are created exclusively under their partial names and never
// through a link: O_CREAT | O_EXCL fails on any name that exists, a link
// that leads nowhere included, and O_NOFOLLOW says so once more. rename()
// then replaces whatever sits at the device file's name, a link itself
// rather than what it leads to, in one step: the name points at the old
// entry or at the complete file, never at anything between.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.hpp"

namespace retaillink::platform {
namespace {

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
  explicit PosixOutputFile(int fd) : fd_(fd) {}
  ~PosixOutputFile() override { Close(); }

  bool Write(std::span<const std::uint8_t> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // fdatasync writes the data and what is needed to read them back (the
  // length), not the times. It must come before the rename: otherwise the
  // file system may store the new name before the data, and after a power
  // loss the device file's name could point at a file cut short or empty.
  bool Sync() override {
    if (fd_ < 0) return false;
    int rc = 0;
    do {
      rc = ::fdatasync(fd_);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
  }

  bool Close() override {
    if (fd_ < 0) return true;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
  }

 private:
  int fd_;
};

class PosixFileSystem final : public FileSystem {
 public:
  NativePath ConvertPath(const char* narrow) override {
    return narrow ? NativePath(narrow) : NativePath();
  }

  bool Exists(const NativePath& path) override {
    struct stat st {};
    return !IsRefusedPath(path) && ::lstat(path.c_str(), &st) == 0;
  }

  bool Remove(const NativePath& path) override {
    if (IsRefusedPartialPath(path)) return false;
    // A file that nobody may write is read-only, and a read-only file is
    // not deleted, as on Windows, whatever the folder allows (and for root
    // too). unlink never removes a directory, empty or not.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      return false;
    }
    return ::unlink(path.c_str()) == 0;
  }

  std::unique_ptr<InputFile> OpenForReading(const NativePath& path) override {
    if (IsRefusedPath(path)) return nullptr;
    // Without O_NONBLOCK, opening a pipe waits for a writer, for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !Blocking(fd)) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<PosixInputFile>(fd);
  }

  std::unique_ptr<OutputFile> CreateNew(const NativePath& path) override {
    if (IsRefusedPartialPath(path)) return nullptr;
    // Nothing that exists is opened, so no pipe or device is either.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixOutputFile>(fd);
  }

  bool Rename(const NativePath& from, const NativePath& to) override {
    if (IsRefusedPartialPath(from) || IsRefusedPath(to)) return false;
    // rename() refuses to put a file in a directory's place.
    return ::rename(from.c_str(), to.c_str()) == 0;
  }

 private:
  // Reads and writes of a file once open wait as usual.
  static bool Blocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
  }
};

}  // namespace

std::unique_ptr<FileSystem> MakeNativeFileSystem() { return std::make_unique<PosixFileSystem>(); }

}  // namespace retaillink::platform

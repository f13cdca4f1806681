/*
 * Opens regular files for reading and serves them by byte offset. OpenIfPresent makes the checks
 * and takes the size once, and Open builds on it, turning an absent file into a Failure. ReadAt
 * works against that size, so bytes appended later are not seen. Each open descriptor has one
 * owner: a move hands it over and the destructor closes it.
 */
#include "input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

#include "tool.hpp"

namespace retaillink::tool {
namespace {

// Opens path or says why not; -1 with errno set.
int OpenWithoutWaiting(const std::string& path) {
  int fd;
  do {
    // Without O_NONBLOCK, opening a FIFO that has no writer would block here, before its kind
    // could be checked.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

CLI::Validator ExistingInput() {
  return CLI::Validator(
      [](std::string& path) -> std::string {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) return "File does not exist: " + path;
        return {};
      },
      "FILE");
}

std::optional<std::string> NonRegularKind(mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

InputFile InputFile::Open(const std::string& path) {
  std::optional<InputFile> file = OpenIfPresent(path);
  if (!file) throw Failure{"cannot read " + path + ": " + SystemReason(ENOENT), kExitFailed};
  return std::move(*file);
}

std::optional<InputFile> InputFile::OpenIfPresent(const std::string& path) {
  const int fd = OpenWithoutWaiting(path);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return std::nullopt;
    throw Failure{"cannot read " + path + ": " + SystemReason(error), kExitFailed};
  }
  struct stat st {};
  // Asks the descriptor, not the path, so the file checked is the one read even if the path is
  // replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    // Kept before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    throw Failure{"cannot read " + path + ": " + SystemReason(error), kExitFailed};
  }
  if (const std::optional<std::string> kind = NonRegularKind(st.st_mode)) {
    ::close(fd);
    throw Failure{path + " is " + *kind + ", not a regular file", kExitBadData};
  }
  return InputFile(path, fd, static_cast<std::uint64_t>(st.st_size));
}

// The source keeps -1 and size 0, so its destructor closes nothing and its ReadAt returns an empty
// span.
InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      size_(std::exchange(other.size_, 0)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::span<const std::uint8_t> InputFile::ReadAt(std::uint64_t offset,
                                                std::span<std::uint8_t> buffer) const {
  // Also keeps size_ - offset below from wrapping around. With size 10, offset 8 and a buffer of
  // 4, wanted is 2.
  if (offset >= size_) return {};
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size_ - offset));
  std::size_t got = 0;
  // pread may return fewer bytes than asked, so the loop goes on until wanted is reached.
  while (got < wanted) {
    const ssize_t n =
        ::pread(fd_, buffer.data() + got, wanted - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Failure{"cannot read " + path_ + ": " + SystemReason(errno), kExitFailed};
    // wanted stays within size_, so an end of file here means the file shrank.
    if (n == 0) {
      throw Failure{path_ + " became shorter while it was read: " + std::to_string(size_) +
                        " bytes when it was opened, " + std::to_string(offset + got) + " now",
                    kExitFailed};
    }
    got += static_cast<std::size_t>(n);
  }
  return buffer.first(wanted);
}

}  // namespace retaillink::tool

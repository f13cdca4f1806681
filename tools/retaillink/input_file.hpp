// A file that a subcommand reads, named on its command line or found
// beside one: opened without blocking and refused at once when it is no
// regular file, then read in pieces of the reader's own buffers, so that a
// reader's memory does not grow with the file.
#pragma once

#include <sys/types.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace retaillink::tool {

// What a file of this mode is when it is no regular file ("a FIFO (named
// pipe)", "a directory", "a character device", ...), or nothing for a
// regular file.
std::optional<std::string> NonRegularKind(mode_t mode);

// The check of a command-line argument that names an input file: the name
// must be there ("File does not exist", a usage error); what it names is
// looked at when it is opened, on the opened descriptor.
CLI::Validator ExistingInput();

class InputFile {
 public:
  // Opens path for reading. The open does not wait (O_NONBLOCK: a FIFO
  // with no writer cannot hold it), and the opened descriptor itself says
  // what the file is (fstat), so nothing can take its place in between.
  // Throws Failure: exit 4 (unusable input) for a file that is no regular
  // file, naming its kind; exit 1 when it cannot be opened.
  static InputFile Open(const std::string& path);
  // The same, but nothing when there is no file of that name.
  static std::optional<InputFile> OpenIfPresent(const std::string& path);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  const std::string& Path() const { return path_; }
  // The size when it was opened: the readers read that much and no more.
  std::uint64_t Size() const { return size_; }

  // The bytes from offset on, as many as the buffer takes up to the size at
  // opening, read into the buffer. Throws Failure (exit 1) when the read
  // fails or the file has become shorter than it was.
  std::span<const std::uint8_t> ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const;

 private:
  InputFile(std::string path, int fd, std::uint64_t size)
      : path_(std::move(path)), fd_(fd), size_(size) {}

  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace retaillink::tool

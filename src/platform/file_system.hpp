// The file seam: the few file services the library uses, and the path rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace retaillink::platform {

#if defined(_WIN32)
using NativePathChar = wchar_t;
#else
using NativePathChar = char;
#endif
// A path as the platform's file API takes it (wide on Windows, bytes elsewhere).
using NativePath = std::basic_string<NativePathChar>;

// Paths of this many characters or more are refused like a missing file.
inline constexpr std::size_t kMaxPathLength = 260;

inline bool IsRefusedPath(const NativePath& path) {
  return path.empty() || path.size() >= kMaxPathLength;
}

class InputFile {
 public:
  virtual ~InputFile() = default;
  virtual bool Size(std::uint64_t& size) = 0;
  // Reads up to into.size() bytes; got is what arrived. false on an error.
  virtual bool Read(std::span<std::uint8_t> into, std::size_t& got) = 0;
};

class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes all bytes or fails.
  virtual bool Write(std::span<const std::uint8_t> bytes) = 0;
  // Flushes and closes; false when the data did not all reach the file.
  virtual bool Close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The path rule: a narrow, zero-terminated path becomes a native one; null,
  // empty or unconvertible text gives the empty path.
  virtual NativePath ConvertPath(const char* narrow) = 0;

  // Whether a file or directory of that name exists.
  virtual bool Exists(const NativePath& path) = 0;
  // Deletes a file; a directory is never removed (the call fails).
  virtual bool Remove(const NativePath& path) = 0;
  // Opens an existing regular file for reading; other openers may read and
  // write it meanwhile. nullptr when it cannot be opened.
  virtual std::unique_ptr<InputFile> OpenForReading(const NativePath& path) = 0;
  // Creates a file for writing, replacing any file of that name, with no
  // other opener allowed. nullptr when it cannot be created.
  virtual std::unique_ptr<OutputFile> CreateForWriting(const NativePath& path) = 0;
};

std::unique_ptr<FileSystem> MakeNativeFileSystem();

}  // namespace retaillink::platform

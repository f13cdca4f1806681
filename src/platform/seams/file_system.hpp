// The file seam: the few file services the library uses, and the path rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <system_error>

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

// A device file is written under its partial name, its own name followed by
// a tilde in the same folder, and takes its own name only once it is
// complete. The partial name is the same for every import of that file, so
// the next import finds what an interrupted one left there; while an import
// is alive it holds its files (see OutputFile), and what it holds is never
// taken for a leftover.
inline constexpr NativePathChar kPartialMark = '~';
inline NativePath PartialPath(const NativePath& path) {
  return path.empty() ? path : path + kPartialMark;
}
// Partial names are one character longer than the names the path rule lets
// through.
inline bool IsRefusedPartialPath(const NativePath& path) {
  return path.empty() || path.size() >= kMaxPathLength + 1;
}

// What the file services report besides the system's own errors.
enum class FileFault {
  kHeld = 1,  // another import holds the file: it is writing or sending it
  kReplaced,  // the name no longer leads to the file this import wrote
};

}  // namespace retaillink::platform

template <>
struct std::is_error_code_enum<retaillink::platform::FileFault> : std::true_type {};

namespace retaillink::platform {

class FileFaultCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "retaillink files"; }
  std::string message(int fault) const override {
    switch (static_cast<FileFault>(fault)) {
      case FileFault::kHeld: return "another import is writing or sending it";
      case FileFault::kReplaced: return "another file has taken its place";
    }
    return "unknown file fault";
  }
};

inline const std::error_category& FileFaults() {
  static const FileFaultCategory category;
  return category;
}
inline std::error_code make_error_code(FileFault fault) {
  return {static_cast<int>(fault), FileFaults()};
}

class FileSystem;

// What stands at a path, as a reader that takes only regular files names
// it when it refuses anything else.
enum class FileKind {
  kUnknown,  // the file system cannot say
  kMissing,
  kRegular,
  kDirectory,
  kPipe,             // a FIFO (named pipe)
  kCharacterDevice,  // a terminal, /dev/zero, CON, NUL ...
  kBlockDevice,
  kSocket,
  kOther,
};

// A file's kind and, for a regular file, what changes when the file does:
// its length, the time it was last written and what identifies it on its
// volume (device and inode; volume serial number and file index). Two
// descriptions of one unchanged file are equal.
struct FileFacts {
  FileKind kind = FileKind::kUnknown;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the platform's own unit and epoch
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileFacts&) const = default;
};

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
  // Returns once the bytes written have reached the storage device (not only
  // the system's cache), so that they survive a power loss. false when they
  // may not have.
  virtual bool Sync() = 0;
  // Flushes and closes; false when the data did not all reach the file.
  virtual bool Close() = 0;

  // The system's reason for the first Write, Sync or Close that failed;
  // empty when there was none, or when the file cannot tell.
  virtual std::error_code Error() const { return {}; }

  // A file created by a native file system is held from its creation until
  // this object is destroyed, also once it is closed and renamed: another
  // import's Remove and RenameTo leave a held file alone (FileFault::kHeld),
  // so no import takes a live import's partial file for a leftover, or its
  // device file for a stale one, while it writes or sends it. The hold
  // takes nothing from other openers of the file. And the two calls below
  // act on this very file only, never on another that was put at its name
  // since.

  // Gives the closed file the name `to`, as FileSystem::Rename does, when
  // `from` still leads to this file (else false, FileFault::kReplaced) and
  // what sits at `to` is held by no other import (else false,
  // FileFault::kHeld). The default renames by name through `files`.
  virtual bool RenameTo(FileSystem& files, const NativePath& from, const NativePath& to);
  // Removes `path` when it still leads to this file; false, and the name
  // left alone, when it does not. The default removes by name.
  virtual bool RemoveFrom(FileSystem& files, const NativePath& path);
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The path rule: a narrow, zero-terminated path becomes a native one; null,
  // empty or unconvertible text gives the empty path.
  virtual NativePath ConvertPath(const char* narrow) = 0;

  // Whether a file, directory or link of that name exists; a link is not
  // followed, so one that leads nowhere exists too.
  virtual bool Exists(const NativePath& path) = 0;
  // Deletes a file, or a link (never what it leads to); a directory is never
  // removed (the call fails), nor a file another import holds (OutputFile).
  // Takes partial names too.
  virtual bool Remove(const NativePath& path) = 0;
  // Opens an existing regular file for reading; other openers may read and
  // write it meanwhile. nullptr when it cannot be opened.
  virtual std::unique_ptr<InputFile> OpenForReading(const NativePath& path) = 0;
  // Creates a new file for writing (a partial name), with no other opener
  // allowed. Exclusive: nullptr when anything of that name exists, a file, a
  // directory or a link, which is never followed, wherever it leads; also
  // when it cannot be created for any other reason.
  virtual std::unique_ptr<OutputFile> CreateNew(const NativePath& path) = 0;
  // Gives the file `from` (a partial name) the name `to` in one step,
  // replacing a file or link of that name (a link itself, never what it
  // leads to); a directory is not replaced. false when the file keeps its
  // old name.
  virtual bool Rename(const NativePath& from, const NativePath& to) = 0;
  // What is at path, without reading it (a link is followed), and what
  // identifies it. Nothing is opened for reading: a FIFO with no writer is
  // described at once.
  virtual FileFacts Describe(const NativePath& /*path*/) { return {}; }
  // A removal may leave freeing the file's storage to finish on its own
  // (the name is gone at once). Waits until all of it has, so that a caller
  // that ends holds nothing of the files it removed.
  virtual void SettleRemovals() noexcept {}

  // The system's reason for the last call of the calling thread that
  // failed (Remove, OpenForReading, CreateNew, Rename, or an OutputFile's
  // RenameTo or RemoveFrom); empty when the file system cannot tell. A
  // Remove that fails because another import holds the file gives
  // FileFault::kHeld, or the system's own error for a file in use where
  // the system says so itself.
  virtual std::error_code LastError() const { return {}; }
};

inline bool OutputFile::RenameTo(FileSystem& files, const NativePath& from, const NativePath& to) {
  return files.Rename(from, to);
}
inline bool OutputFile::RemoveFrom(FileSystem& files, const NativePath& path) {
  return files.Remove(path);
}

// Hands every call to another file system; a decorator derives from it and
// overrides what it watches or changes.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}

  NativePath ConvertPath(const char* narrow) override { return inner_.ConvertPath(narrow); }
  bool Exists(const NativePath& path) override { return inner_.Exists(path); }
  bool Remove(const NativePath& path) override { return inner_.Remove(path); }
  std::unique_ptr<InputFile> OpenForReading(const NativePath& path) override {
    return inner_.OpenForReading(path);
  }
  std::unique_ptr<OutputFile> CreateNew(const NativePath& path) override {
    return inner_.CreateNew(path);
  }
  bool Rename(const NativePath& from, const NativePath& to) override {
    return inner_.Rename(from, to);
  }
  FileFacts Describe(const NativePath& path) override { return inner_.Describe(path); }
  void SettleRemovals() noexcept override { inner_.SettleRemovals(); }
  std::error_code LastError() const override { return inner_.LastError(); }

 protected:
  FileSystem& inner_;
};

}  // namespace retaillink::platform

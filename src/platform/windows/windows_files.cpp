// Files on Windows, through the wide file API. A narrow path is converted
// with the calling thread's ANSI code page, as the host's own narrow calls
// would be, so a file the host created with a narrow name is found again.
//
// Device files are created with CREATE_NEW under their partial names, which
// fails on any name that exists, and with FILE_FLAG_OPEN_REPARSE_POINT, so
// that a symbolic link or junction is never followed; MoveFileEx with
// MOVEFILE_REPLACE_EXISTING then replaces whatever file or link sits at the
// device file's name in one step.
//
// A large text file is read ahead, and a large device file written behind,
// by a job of the workers (native/pipelined_files.hpp). A removal frees the
// file's storage within DeleteFileW itself: no job waits to do it later.
#include <windows.h>

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "platform/native/native_backends.hpp"
#include "platform/native/pipelined_files.hpp"

namespace retaillink::platform {
namespace {

// One handle, closed exactly once.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return h_; }
  bool Close() {
    if (h_ == INVALID_HANDLE_VALUE) return true;
    const BOOL ok = ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok != FALSE;
  }

 private:
  HANDLE h_;
};

// A partial name is one character longer than the longest name the path
// rule lets through, which is past what the plain wide API takes (MAX_PATH
// with its terminating zero). Such a path is given in its extended-length
// form, \\?\ and the full path, which takes any length. Shorter paths stay
// as they are.
NativePath ExtendedLengthPath(const NativePath& path) {
  if (path.size() < MAX_PATH) return path;
  const std::wstring_view text(path);
  if (text.starts_with(L"\\\\?\\") || text.starts_with(L"\\\\.\\")) return path;
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  NativePath full(needed, L'\0');
  const DWORD n = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (n == 0 || n >= needed) return path;
  full.resize(n);
  // \\server\share\... becomes \\?\UNC\server\share\...
  if (std::wstring_view(full).starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// ReadFile and WriteFile take 32-bit counts; larger spans go in pieces.
constexpr std::size_t kMaxTransfer = std::numeric_limits<DWORD>::max();

class WindowsInputFile final : public InputFile {
 public:
  explicit WindowsInputFile(HANDLE h) : handle_(h) {}

  bool Size(std::uint64_t& size) override {
    LARGE_INTEGER li{};
    if (!::GetFileSizeEx(handle_.get(), &li) || li.QuadPart < 0) return false;
    size = static_cast<std::uint64_t>(li.QuadPart);
    return true;
  }

  bool Read(std::span<std::uint8_t> into, std::size_t& got) override {
    got = 0;
    while (got < into.size()) {
      const DWORD ask = static_cast<DWORD>(std::min(into.size() - got, kMaxTransfer));
      DWORD n = 0;
      if (!::ReadFile(handle_.get(), into.data() + got, ask, &n, nullptr)) return false;
      if (n == 0) break;  // end of file
      got += n;
    }
    return true;
  }

 private:
  Handle handle_;
};

class WindowsOutputFile final : public OutputFile {
 public:
  explicit WindowsOutputFile(HANDLE h) : handle_(h) {}

  bool Write(std::span<const std::uint8_t> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const DWORD ask = static_cast<DWORD>(std::min(bytes.size() - done, kMaxTransfer));
      DWORD n = 0;
      if (!::WriteFile(handle_.get(), bytes.data() + done, ask, &n, nullptr) || n == 0) {
        return false;
      }
      done += n;
    }
    return true;
  }

  // FlushFileBuffers writes the data and the file's length to the disk. It
  // must come before the rename: otherwise the new name may reach the disk
  // before the data, and after a power loss the device file's name could
  // point at a file cut short.
  bool Sync() override {
    return handle_.get() != INVALID_HANDLE_VALUE && ::FlushFileBuffers(handle_.get()) != FALSE;
  }

  bool Close() override { return handle_.Close(); }

 private:
  Handle handle_;
};

class WindowsFileSystem final : public FileSystem {
 public:
  explicit WindowsFileSystem(Workers& workers) : workers_(workers) {}

  NativePath ConvertPath(const char* narrow) override {
    if (narrow == nullptr || *narrow == '\0') return {};
    // The calling thread's ANSI code page, which follows the thread's
    // locale, and no flags. 0 means the text cannot be converted.
    const int wide = ::MultiByteToWideChar(CP_THREAD_ACP, 0, narrow, -1, nullptr, 0);
    if (wide <= 1) return {};
    NativePath path(static_cast<std::size_t>(wide), L'\0');
    if (::MultiByteToWideChar(CP_THREAD_ACP, 0, narrow, -1, path.data(), wide) != wide) return {};
    path.resize(static_cast<std::size_t>(wide) - 1);  // the terminating zero
    return path;
  }

  bool Exists(const NativePath& path) override {
    return !IsRefusedPath(path) && ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  bool Remove(const NativePath& path) override {
    // DeleteFileW never removes a directory, empty or not, and removes a
    // symbolic link itself.
    return !IsRefusedPartialPath(path) && ::DeleteFileW(ExtendedLengthPath(path).c_str()) != FALSE;
  }

  std::unique_ptr<InputFile> OpenForReading(const NativePath& path) override {
    if (IsRefusedPath(path)) return nullptr;
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    auto file = std::make_unique<WindowsInputFile>(h);
    // Only files on disk: a device name such as CON or NUL could block or
    // read as empty.
    if (::GetFileType(h) != FILE_TYPE_DISK) return nullptr;
    // A file whose length cannot be had is read as it is; its Size fails.
    std::uint64_t size = 0;
    if (!file->Size(size)) return file;
    return ReadAhead(std::move(file), size, workers_);
  }

  std::unique_ptr<OutputFile> CreateNew(const NativePath& path) override {
    if (IsRefusedPartialPath(path)) return nullptr;
    const HANDLE h =
        ::CreateFileW(ExtendedLengthPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    auto file = std::make_unique<WindowsOutputFile>(h);
    if (::GetFileType(h) != FILE_TYPE_DISK) return nullptr;
    return WriteBehind(std::move(file), workers_);
  }

  bool Rename(const NativePath& from, const NativePath& to) override {
    if (IsRefusedPartialPath(from) || IsRefusedPath(to)) return false;
    // Never onto a directory: MoveFileEx refuses to replace one.
    return ::MoveFileExW(ExtendedLengthPath(from).c_str(), ExtendedLengthPath(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING) != FALSE;
  }

  FileFacts Describe(const NativePath& path) override {
    FileFacts facts;
    if (IsRefusedPath(path)) {
      facts.kind = FileKind::kMissing;
      return facts;
    }
    // No access asked, only the handle's kind and information: the file is
    // not read. FILE_FLAG_BACKUP_SEMANTICS opens a directory too.
    Handle h(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      facts.kind = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                       ? FileKind::kMissing
                       : FileKind::kUnknown;
      return facts;
    }
    switch (::GetFileType(h.get())) {
      case FILE_TYPE_DISK: break;
      case FILE_TYPE_CHAR: facts.kind = FileKind::kCharacterDevice; return facts;
      case FILE_TYPE_PIPE: facts.kind = FileKind::kPipe; return facts;
      default: facts.kind = FileKind::kOther; return facts;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h.get(), &info)) return facts;
    facts.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kDirectory
                                                                         : FileKind::kRegular;
    facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    facts.modified = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime);
    facts.volume = info.dwVolumeSerialNumber;
    facts.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return facts;
  }

 private:
  Workers& workers_;
};

}  // namespace

std::unique_ptr<FileSystem> MakeNativeFileSystem(Workers& workers) {
  return std::make_unique<WindowsFileSystem>(workers);
}

}  // namespace retaillink::platform

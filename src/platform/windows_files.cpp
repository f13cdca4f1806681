// Files on Windows, through the wide file API. A narrow path is converted
// with the calling thread's ANSI code page, as the host's own narrow calls
// would be, so a file the host created with a narrow name is found again.
#include <windows.h>

#include <algorithm>
#include <limits>

#include "platform/file_system.hpp"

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

  bool Close() override { return handle_.Close(); }

 private:
  Handle handle_;
};

class WindowsFileSystem final : public FileSystem {
 public:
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
    // DeleteFileW never removes a directory, empty or not.
    return !IsRefusedPath(path) && ::DeleteFileW(path.c_str()) != FALSE;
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
    return file;
  }

  std::unique_ptr<OutputFile> CreateForWriting(const NativePath& path) override {
    if (IsRefusedPath(path)) return nullptr;
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    auto file = std::make_unique<WindowsOutputFile>(h);
    if (::GetFileType(h) != FILE_TYPE_DISK) return nullptr;
    return file;
  }
};

}  // namespace

std::unique_ptr<FileSystem> MakeNativeFileSystem() {
  return std::make_unique<WindowsFileSystem>();
}

}  // namespace retaillink::platform

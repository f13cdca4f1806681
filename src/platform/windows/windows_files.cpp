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
// An import holds the files it creates until it ends, by a named mutex for
// each (named by the file's volume and id, so it follows a rename), which
// it keeps from the file's creation, while no other opener can reach the
// file, until it returns. Another import's Remove leaves a held file alone,
// and RenameTo a held device file in place; a file left by an import that
// was killed holds nothing. Nothing of the file itself is kept open once it
// is written, so readers, writers and a rename by name reach it as before.
// Before the import renames or removes a file of its own, the name is
// checked to lead to it still (volume and file id), so no import ever puts
// another's file in place.
//
// A large text file is read ahead, and a large device file written behind,
// by a job of the workers (native/pipelined_files.hpp). A removal frees the
// file's storage within DeleteFileW itself: no job waits to do it later.
#include <windows.h>

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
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
  // Closes the handle held so far and takes h.
  void Reset(HANDLE h) {
    Close();
    h_ = h;
  }
  // Gives the handle up without closing it.
  HANDLE Release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }
  bool Close() {
    // Null stands for no handle too (a hold no mutex stands for).
    if (h_ == INVALID_HANDLE_VALUE || h_ == nullptr) return true;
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

// The system's words for a Windows error code, and the portable condition
// of the common ones.
class WindowsErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }
  std::string message(int code) const override {
    char* text = nullptr;
    const DWORD n = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string words = n > 0 && text ? std::string(text, n) : std::string();
    if (text) ::LocalFree(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                              words.back() == '.'))
      words.pop_back();
    return words.empty() ? "Windows error " + std::to_string(code) : words;
  }
  std::error_condition default_error_condition(int code) const noexcept override {
    switch (code) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND: return std::errc::no_such_file_or_directory;
      case ERROR_ACCESS_DENIED: return std::errc::permission_denied;
      case ERROR_SHARING_VIOLATION:
      case ERROR_LOCK_VIOLATION: return std::errc::device_or_resource_busy;
      case ERROR_FILE_EXISTS:
      case ERROR_ALREADY_EXISTS: return std::errc::file_exists;
      case ERROR_DISK_FULL:
      case ERROR_HANDLE_DISK_FULL: return std::errc::no_space_on_device;
      case ERROR_NOT_ENOUGH_MEMORY:
      case ERROR_OUTOFMEMORY: return std::errc::not_enough_memory;
      case ERROR_FILENAME_EXCED_RANGE: return std::errc::filename_too_long;
      default: return {code, *this};
    }
  }
};

const std::error_category& WindowsErrors() {
  static const WindowsErrorCategory category;
  return category;
}

// The reason for the last call of this thread that failed.
thread_local std::error_code t_lastError;

// Records why, keeps it as the thread's last error for the caller, and
// gives false.
bool Failed(std::error_code why) {
  t_lastError = why;
  if (why.category() == WindowsErrors()) ::SetLastError(static_cast<DWORD>(why.value()));
  return false;
}
std::error_code LastWindowsError() { return {static_cast<int>(::GetLastError()), WindowsErrors()}; }
std::error_code RefusedPathError(const NativePath& path) {
  return {path.empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILENAME_EXCED_RANGE, WindowsErrors()};
}

// Where a file is, on which volume.
struct FileId {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
  bool operator==(const FileId&) const = default;
};
bool IdOf(HANDLE h, FileId& id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return false;
  id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

// A handle on what sits at path (a link itself, not what it leads to) that
// lets every other opener in. With no access but to the attributes it
// opens a file however others hold it: enough to read the file's id.
HANDLE OpenShared(const NativePath& path, DWORD access) {
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The id of what sits at path; false when nothing does, or it cannot be
// had.
bool IdAt(const NativePath& path, FileId& id) {
  const HANDLE h = OpenShared(path, FILE_READ_ATTRIBUTES);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool known = IdOf(h, id);
  ::CloseHandle(h);
  return known;
}

// An import's hold on a file is a named mutex that it keeps open: named by
// the file's volume and id, so it follows the file when it is renamed, in
// the namespace every session shares, and gone when the import's process
// ends, however it ends.
std::wstring HoldName(const FileId& id) {
  std::wstring name = L"Global\\retaillink-hold-";
  for (const DWORD part : {id.volume, id.high, id.low}) {
    for (int shift = 28; shift >= 0; shift -= 4)
      name.push_back(L"0123456789abcdef"[(part >> shift) & 0xF]);
    name.push_back(L'-');
  }
  name.pop_back();
  return name;
}

// A hold that no mutex stands for: where the shared namespace cannot be
// reached, files are used unheld, as they are on a POSIX file system
// without locks.
constexpr HANDLE kNoHold = nullptr;

// Takes the hold on the file of that id; INVALID_HANDLE_VALUE when another
// has it (a mutex of that name exists, or one this process may not open).
HANDLE TakeHold(const FileId& id) {
  const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, HoldName(id).c_str());
  if (mutex == nullptr) {
    return ::GetLastError() == ERROR_ACCESS_DENIED ? INVALID_HANDLE_VALUE : kNoHold;
  }
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return INVALID_HANDLE_VALUE;
  }
  return mutex;
}

// Takes the hold on what sits at path, for as long as `hold` stays open
// (it stays empty when nothing is there); false when a live import holds
// it.
bool HoldWhatIsAt(const NativePath& path, Handle& hold, FileId& id) {
  if (!IdAt(path, id)) return true;
  hold.Reset(TakeHold(id));
  return hold.get() != INVALID_HANDLE_VALUE;
}

// Deletes the file open at h once the last handle on it is closed.
bool DeleteThrough(HANDLE h) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return ::SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) !=
         FALSE;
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
  // writing: the file just created at path, with write and delete access
  // and no other opener allowed; hold: the import's hold on it.
  WindowsOutputFile(HANDLE writing, HANDLE hold, NativePath path, FileId id)
      : writing_(writing), hold_(hold), path_(std::move(path)), id_(id) {}

  bool Write(std::span<const std::uint8_t> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const DWORD ask = static_cast<DWORD>(std::min(bytes.size() - done, kMaxTransfer));
      DWORD n = 0;
      if (!::WriteFile(writing_.get(), bytes.data() + done, ask, &n, nullptr))
        return Fail(LastWindowsError());
      if (n == 0) return Fail({ERROR_HANDLE_DISK_FULL, WindowsErrors()});
      done += n;
    }
    return true;
  }

  // FlushFileBuffers writes the data and the file's length to the disk. It
  // must come before the rename: otherwise the new name may reach the disk
  // before the data, and after a power loss the device file's name could
  // point at a file cut short.
  bool Sync() override {
    if (writing_.get() == INVALID_HANDLE_VALUE) return false;
    return ::FlushFileBuffers(writing_.get()) != FALSE || Fail(LastWindowsError());
  }

  // The writing handle goes; the hold stays.
  bool Close() override {
    if (writing_.get() == INVALID_HANDLE_VALUE) return true;
    return writing_.Close() || Fail(LastWindowsError());
  }

  std::error_code Error() const override { return error_; }

  bool RenameTo(FileSystem&, const NativePath& from, const NativePath& to) override {
    if (IsRefusedPartialPath(from)) return Failed(RefusedPathError(from));
    if (IsRefusedPath(to)) return Failed(RefusedPathError(to));
    if (std::error_code why; !StillAt(from, why)) return Failed(why);
    // What sits at `to` is held across the rename: a live import's device
    // file is not replaced, and no other import deletes what is there (or
    // puts a file there: it would have to hold the partial name, which
    // this one holds) meanwhile.
    Handle replaced(INVALID_HANDLE_VALUE);
    FileId replacedId;
    if (!HoldWhatIsAt(ExtendedLengthPath(to), replaced, replacedId))
      return Failed(FileFault::kHeld);
    // Never onto a directory: MoveFileEx refuses to replace one.
    if (!::MoveFileExW(ExtendedLengthPath(from).c_str(), ExtendedLengthPath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING))
      return Failed(LastWindowsError());
    path_ = to;
    return true;
  }

  bool RemoveFrom(FileSystem&, const NativePath& path) override {
    if (IsRefusedPartialPath(path)) return Failed(RefusedPathError(path));
    // Still being written: its own handle deletes it.
    if (writing_.get() != INVALID_HANDLE_VALUE) {
      if (!(path == path_)) return Failed(FileFault::kReplaced);
      return DeleteThrough(writing_.get()) || Failed(LastWindowsError());
    }
    if (std::error_code why; !StillAt(path, why)) return Failed(why);
    const Handle h(OpenShared(ExtendedLengthPath(path), DELETE));
    if (h.get() == INVALID_HANDLE_VALUE) return Failed(LastWindowsError());
    FileId id;
    if (!IdOf(h.get(), id) || !(id == id_)) return Failed(FileFault::kReplaced);
    return DeleteThrough(h.get()) || Failed(LastWindowsError());
  }

 private:
  bool Fail(std::error_code why) {
    if (!error_) error_ = why;
    return false;
  }

  // Whether path leads to this file.
  bool StillAt(const NativePath& path, std::error_code& why) const {
    FileId id;
    if (IdAt(ExtendedLengthPath(path), id) && id == id_) return true;
    why = FileFault::kReplaced;
    return false;
  }

  Handle writing_;   // while it is written
  Handle hold_;      // until this object goes
  NativePath path_;  // its name now
  const FileId id_;
  std::error_code error_;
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
    if (IsRefusedPartialPath(path)) return Failed(RefusedPathError(path));
    const NativePath at = ExtendedLengthPath(path);
    // A file a live import holds is left alone; any other file is held
    // while it is deleted through a handle on it, opened as it is (a link
    // itself). A directory does not open this way (DeleteFileW then says
    // why: it never removes one), nor a file another program, or an import
    // writing it, holds without letting others delete it.
    // Opened to read first, letting every other opener in: a file being
    // written (by an import, which takes its hold only once it has created
    // the file, or by another program) does not open, and is left alone
    // before its hold is ever asked for.
    const Handle probe(OpenShared(at, GENERIC_READ));
    FileId id;
    if (probe.get() == INVALID_HANDLE_VALUE || !IdOf(probe.get(), id)) {
      // Not there (or gone meanwhile: whatever another import puts there
      // next is not this one's to remove), in use, or no file this opens.
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
          error == ERROR_SHARING_VIOLATION)
        return Failed(LastWindowsError());
      return ::DeleteFileW(at.c_str()) != FALSE || Failed(LastWindowsError());
    }
    const Handle hold(TakeHold(id));
    if (hold.get() == INVALID_HANDLE_VALUE) return Failed(FileFault::kHeld);
    const Handle h(OpenShared(at, DELETE));
    if (h.get() == INVALID_HANDLE_VALUE) return Failed(LastWindowsError());
    // Another file put there meanwhile, perhaps held: left alone too.
    FileId opened;
    if (!IdOf(h.get(), opened) || !(opened == id)) return Failed(FileFault::kHeld);
    // A read-only file is not deleted.
    return DeleteThrough(h.get()) || Failed(LastWindowsError());
  }

  std::unique_ptr<InputFile> OpenForReading(const NativePath& path) override {
    if (IsRefusedPath(path)) {
      Failed(RefusedPathError(path));
      return nullptr;
    }
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      Failed(LastWindowsError());
      return nullptr;
    }
    auto file = std::make_unique<WindowsInputFile>(h);
    // Only files on disk: a device name such as CON or NUL could block or
    // read as empty.
    if (::GetFileType(h) != FILE_TYPE_DISK) {
      Failed({ERROR_INVALID_NAME, WindowsErrors()});
      return nullptr;
    }
    // A file whose length cannot be had is read as it is; its Size fails.
    std::uint64_t size = 0;
    if (!file->Size(size)) return file;
    return ReadAhead(std::move(file), size, workers_);
  }

  std::unique_ptr<OutputFile> CreateNew(const NativePath& path) override {
    if (IsRefusedPartialPath(path)) {
      Failed(RefusedPathError(path));
      return nullptr;
    }
    const NativePath at = ExtendedLengthPath(path);
    Handle writing(::CreateFileW(at.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (writing.get() == INVALID_HANDLE_VALUE) {
      Failed(LastWindowsError());
      return nullptr;
    }
    // Only files on disk: a device name such as NUL is no device file.
    if (::GetFileType(writing.get()) != FILE_TYPE_DISK) {
      Failed({ERROR_INVALID_NAME, WindowsErrors()});
      return nullptr;
    }
    // Held at once. Until then nobody could take the new file for a
    // leftover: nobody can open it to delete it while it is written.
    FileId id;
    if (!IdOf(writing.get(), id)) {
      const std::error_code why = LastWindowsError();
      DeleteThrough(writing.get());
      Failed(why);
      return nullptr;
    }
    Handle hold(TakeHold(id));
    if (hold.get() == INVALID_HANDLE_VALUE) {
      DeleteThrough(writing.get());
      Failed(FileFault::kHeld);
      return nullptr;
    }
    return WriteBehind(
        std::make_unique<WindowsOutputFile>(writing.Release(), hold.Release(), path, id), workers_);
  }

  bool Rename(const NativePath& from, const NativePath& to) override {
    if (IsRefusedPartialPath(from)) return Failed(RefusedPathError(from));
    if (IsRefusedPath(to)) return Failed(RefusedPathError(to));
    // Never onto a directory: MoveFileEx refuses to replace one.
    return ::MoveFileExW(ExtendedLengthPath(from).c_str(), ExtendedLengthPath(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING) != FALSE ||
           Failed(LastWindowsError());
  }

  std::error_code LastError() const override { return t_lastError; }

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

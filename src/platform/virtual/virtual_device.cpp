#include "platform/virtual/virtual_device.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#include <direct.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace retaillink::platform {
namespace {

// The folder's files go through plain descriptors, so that a received file
// is created exclusively and written through the descriptor that created
// it, and every failure leaves its errno.
#ifdef _WIN32
constexpr int kReadFlags = _O_RDONLY | _O_BINARY;
constexpr int kReplaceFlags = _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY;
constexpr int kAppendFlags = _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY;

int OpenFile(const std::string& path, int flags) {
  return ::_open(path.c_str(), flags, _S_IREAD | _S_IWRITE);
}
bool IsPlainFile(int fd) {
  struct _stat64 st;
  return ::_fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}
int ReadSome(int fd, char* buffer, unsigned size) { return ::_read(fd, buffer, size); }
int WriteSome(int fd, const void* data, unsigned size) { return ::_write(fd, data, size); }
int CloseFile(int fd) { return ::_close(fd); }
int MakeFolder(const std::string& path) { return ::_mkdir(path.c_str()); }

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    default: return EIO;
  }
}

// A descriptor on a file opened with CreateFileA; others may read, write and
// remove the file while it is collected, as they could if it were closed.
int OpenShared(const std::string& path, DWORD access, DWORD disposition) {
  const HANDLE h =
      ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = ErrnoOf(::GetLastError());
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(h);
    errno = EMFILE;
  }
  return fd;
}

// The received file is written through the handle that created it until
// it is complete, as on POSIX: it may be renamed meanwhile, and goes on
// being filled under its new name. A removed file is to be deleted once
// its last handle is closed, and shows as such through the handle (or, on
// file systems that remove the name at once, as a file with no link left).
int CreateExclusive(const std::string& path) { return OpenShared(path, GENERIC_WRITE, CREATE_NEW); }
int ReopenForAppend(const std::string& path) {
  return OpenShared(path, FILE_APPEND_DATA, OPEN_EXISTING);
}

bool WasRemoved(int fd) {
  FILE_STANDARD_INFO info;
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  return h != INVALID_HANDLE_VALUE &&
         ::GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info) &&
         (info.DeletePending || info.NumberOfLinks == 0);
}

// Which file is open at fd: its volume and file index.
std::array<std::uint64_t, 2> IdOf(int fd) {
  BY_HANDLE_FILE_INFORMATION info;
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(h, &info)) return {};
  return {info.dwVolumeSerialNumber,
          std::uint64_t{info.nFileIndexHigh} << 32 | std::uint64_t{info.nFileIndexLow}};
}
#else
// A FIFO must not block the open; it is refused below like anything that
// is not a plain file.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
constexpr int kReplaceFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
constexpr int kAppendFlags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;

int OpenFile(const std::string& path, int flags) { return ::open(path.c_str(), flags, 0644); }
bool IsPlainFile(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}
int ReadSome(int fd, char* buffer, unsigned size) {
  return static_cast<int>(::read(fd, buffer, size));
}
int WriteSome(int fd, const void* data, unsigned size) {
  return static_cast<int>(::write(fd, data, size));
}
int CloseFile(int fd) { return ::close(fd); }
int MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0755); }
int CreateExclusive(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}
int ReopenForAppend(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
}
// The file is written through the descriptor that created it until it is
// complete, renamed or not; a removed file shows as a link count of 0.
bool WasRemoved(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && st.st_nlink == 0;
}

// Which file is open at fd: its device and inode.
std::array<std::uint64_t, 2> IdOf(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}
#endif

enum class FileRead { kRead, kMissing, kUnreadable };

FileRead ReadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  const int fd = OpenFile(path, kReadFlags);
  if (fd < 0) return errno == ENOENT ? FileRead::kMissing : FileRead::kUnreadable;
  bool ok = IsPlainFile(fd);
  char chunk[4096];
  for (int n; ok && (n = ReadSome(fd, chunk, sizeof chunk)) != 0;) {
    if (n < 0) {
      ok = errno == EINTR;
      continue;
    }
    out.append(chunk, static_cast<std::size_t>(n));
  }
  CloseFile(fd);
  return ok ? FileRead::kRead : FileRead::kUnreadable;
}

// False with errno set when not every byte was written.
bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 20));
    const int n = WriteSome(fd, bytes, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hex bytes with optional blanks between them; false for anything else.
bool ParseHexLine(const std::string& line, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  int high = -1;
  for (char c : line) {
    if (c == ' ' || c == '\t') {
      if (high >= 0) return false;  // a blank splits a byte
      continue;
    }
    const int v = HexValue(c);
    if (v < 0) return false;
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return high < 0;
}

std::string WithoutSurroundingWhiteSpace(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// The highest NNNN of the names NNNN-... in folder, 0 when there is none.
std::uint64_t HighestReceivedNumber(const std::string& folder) {
  std::error_code ec;
  std::uint64_t highest = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    std::uint64_t number = 0;
    const char* last = name.data() + name.size();
    const auto [end, err] = std::from_chars(name.data(), last, number);
    if (err == std::errc() && end != last && *end == '-') highest = std::max(highest, number);
  }
  return highest;
}

// How many taken numbers a new received file skips before it gives up.
constexpr std::uint64_t kReceivedNumberTries = 100000;

}  // namespace

VirtualDevice::VirtualDevice(std::string folder, Clock* readWait)
    : folder_(std::move(folder)),
      takesPath_(FilePath("takes")),
      scenarioPath_(FilePath("scenario")),
      statePath_(FilePath("scenario-state")),
      readWait_(readWait) {}

VirtualDevice::~VirtualDevice() { EndCollection(); }

std::string VirtualDevice::FilePath(const char* name) const { return folder_ + "/" + name; }

namespace {

// A setting's decimal number from low to high; nothing for any other text.
std::optional<std::uint32_t> SettingValue(std::string text, std::uint32_t low, std::uint32_t high) {
  text = WithoutSurroundingWhiteSpace(text);
  // Digits only: no sign, no blank inside, nothing that wraps.
  std::uint64_t value = 0;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(text.data(), last, value);
  if (text.empty() || ec != std::errc() || end != last || value < low || value > high)
    return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<std::uint32_t> VirtualDevice::ReadSetting(const char* name, std::uint32_t low,
                                                        std::uint32_t high,
                                                        std::uint32_t fallback) const {
  std::string text;
  switch (ReadWholeFile(FilePath(name), text)) {
    case FileRead::kMissing: return fallback;
    case FileRead::kUnreadable: return std::nullopt;
    case FileRead::kRead: break;
  }
  return SettingValue(std::move(text), low, high);
}

std::uint32_t VirtualDevice::GetNumHidDevices(std::uint16_t, std::uint16_t) {
  if (!RefreshScenario() || play_.Detached(now_)) return 0;
  return ReadSetting("attached", 0, 0xFFFFFFFFu, 1).value_or(0);
}

std::uint8_t VirtualDevice::Open(std::uint32_t, std::uint16_t, std::uint16_t, std::uint16_t) {
  if (!RefreshScenario() || play_.Detached(now_)) return kHidFailure;
  const std::uint8_t status = PendingOpenStatus();
  if (status == kHidSuccess) {
    open_ = true;
    RunActions(play_.Opened());
    SaveScenarioState();
  }
  return status;
}

std::uint8_t VirtualDevice::PendingOpenStatus() const {
  // A scenario at fault, or one that has unplugged the device, fails the
  // open; one that set the open status gives it.
  if (scenarioFault_ || play_.Detached(now_)) return kHidFailure;
  if (play_.HasOpenStatus()) return play_.OpenStatus();
  return static_cast<std::uint8_t>(
      ReadSetting("open-status", 0, 0xFF, kHidSuccess).value_or(kHidFailure));
}

std::string VirtualDevice::Serial() const {
  std::string text;
  if (ReadWholeFile(FilePath("serial"), text) != FileRead::kRead) return {};
  return WithoutSurroundingWhiteSpace(text.substr(0, text.find('\n')));
}

std::uint8_t VirtualDevice::Close() {
  if (!open_) return kHidFailure;
  open_ = false;
  // A file being collected waits, closed, for the rest, which can arrive
  // only once the device is open again: meanwhile the folder is the host's
  // to empty.
  if (receivedFile_ >= 0) {
    if (CloseFile(receivedFile_) != 0) RecordFailure(receivedName_, errno);
    receivedFile_ = -1;
  }
  return kHidSuccess;
}

std::optional<std::uint16_t> VirtualDevice::InputReportLength() const {
  const auto n = ReadSetting("input-length", kMinInputReportLength, kMaxInputReportLength,
                             kMinInputReportLength);
  if (!n) return std::nullopt;
  return static_cast<std::uint16_t>(*n);
}

std::uint16_t VirtualDevice::GetInputReportBufferLength() {
  // The readers size their buffers by this: a fault gives the shortest.
  return InputReportLength().value_or(kMinInputReportLength);
}

bool VirtualDevice::TakeInputLine(std::string& line) {
  const std::string path = FilePath("input");
  std::string content;
  if (ReadWholeFile(path, content) != FileRead::kRead || content.empty()) return false;
  const auto end = content.find('\n');
  line = content.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::string rest = end == std::string::npos ? std::string() : content.substr(end + 1);
  const int fd = OpenFile(path, kReplaceFlags);
  if (fd < 0 || !WriteAll(fd, rest.data(), rest.size())) {
    RecordFailure("input", errno);
  }
  if (fd >= 0 && CloseFile(fd) != 0) RecordFailure("input", errno);
  return true;
}

std::uint8_t VirtualDevice::GetInputReport_Interrupt(std::uint8_t* buffer, std::uint32_t bufferSize,
                                                     std::uint16_t, std::uint32_t* bytesReturned) {
  if (bytesReturned) *bytesReturned = 0;
  if (!RefreshScenario()) return kHidFailure;
  // An unplugged device answers no read: each waits out its time-out.
  if (play_.Detached(now_)) {
    WaitForRead(kReadTimeoutMs);
    return kHidFailure;
  }
  if (!open_) return kHidFailure;
  // A stalled device answers once the stall is over, or the read gives up.
  const std::uint64_t stall = play_.ReadBegins(now_);
  SaveScenarioState();
  if (stall > 0) {
    WaitForRead(std::min<std::uint64_t>(stall, kReadTimeoutMs));
    if (stall > kReadTimeoutMs) return kHidFailure;
  }
  // A device whose report length is at fault reads nothing; the line stays.
  const auto reportLength = InputReportLength();
  if (!reportLength) return kHidFailure;
  std::string line;
  // Waiting for a line that another process (feed, a test) appends; the
  // sleeps are counted, not timed, so a test's clock sees every one.
  for (std::uint32_t waited = 0; !TakeInputLine(line); waited += kReadPollMs) {
    if (readWait_ == nullptr || waited >= kReadTimeoutMs) return kHidFailure;
    WaitForRead(kReadPollMs);
  }
  // A report the device sent parts two exchanges: a command report after
  // it is no repeat of the one before.
  lastTaken_.clear();
  const std::string trimmed = WithoutSurroundingWhiteSpace(line);
  std::vector<std::uint8_t> bytes;
  if (trimmed == "fail" || !ParseHexLine(trimmed, bytes)) return kHidFailure;
  const std::uint32_t length = std::min<std::uint32_t>(*reportLength, bufferSize);
  bytes.resize(length, 0);  // zero-padded, or cut to the report length
  std::memcpy(buffer, bytes.data(), length);
  if (bytesReturned) *bytesReturned = length;
  return kHidSuccess;
}

// Asked for every output report, so it allocates nothing: the count is a
// few bytes, read into a buffer of its own and written back the same way.
bool VirtualDevice::TakeOutputReport() {
  const int in = OpenFile(takesPath_, kReadFlags);
  if (in < 0) return errno == ENOENT;  // no file: no limit; one that does not open: a fault
  char text[32];
  std::size_t size = 0;
  bool ok = IsPlainFile(in);
  for (int n; ok && size < sizeof text &&
              (n = ReadSome(in, text + size, static_cast<unsigned>(sizeof text - size))) != 0;) {
    if (n < 0) {
      ok = errno == EINTR;
      continue;
    }
    size += static_cast<std::size_t>(n);
  }
  CloseFile(in);
  if (!ok || size == sizeof text) return false;  // unreadable, or too long for any count
  std::string_view count(text, size);
  const auto first = count.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return false;
  count = count.substr(first, count.find_last_not_of(" \t\r\n") - first + 1);
  std::uint32_t left = 0;
  const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), left);
  if (ec != std::errc() || end != count.data() + count.size() || left == 0) return false;
  char lowered[16];
  const int length =
      std::snprintf(lowered, sizeof lowered, "%lu\n", static_cast<unsigned long>(left - 1));
  const int out = OpenFile(takesPath_, kReplaceFlags);
  if (out < 0 || !WriteAll(out, lowered, static_cast<std::size_t>(length)))
    RecordFailure("takes", errno);
  if (out >= 0 && CloseFile(out) != 0) RecordFailure("takes", errno);
  return true;
}

std::uint8_t VirtualDevice::SetOutputReport_Interrupt(const std::uint8_t* buffer,
                                                      std::uint32_t length) {
  // A closed device is reached by nothing; one that takes no more reports
  // refuses them, and they add nothing to a received file.
  // A scenario's refusals come before the takes file, and do not lower it.
  if (!RefreshScenario() || !open_ || length < kReportSize) return kHidFailure;
  if (play_.RefuseNext()) {
    SaveScenarioState();
    return kHidFailure;
  }
  if (!TakeOutputReport()) return kHidFailure;
  const ScenarioPlay::Sent sent = KindOf(buffer);
  if (buffer[0] == kCommandReportId) {
    OnCommandReport(buffer);
  } else if (buffer[0] == kDataReportId) {
    OnDataReport(buffer);
  }
  lastTaken_.assign(buffer, buffer + kReportSize);
  RunActions(play_.Took(sent, buffer[1]));
  SaveScenarioState();
  return kHidSuccess;
}

void VirtualDevice::OnCommandReport(const std::uint8_t* report) {
  const bool repeat =
      collecting_ && collected_ == 0 && std::equal(command_.begin(), command_.end(), report);
  if (repeat) return;
  EndCollection();
  const std::uint32_t length = std::uint32_t{report[2]} << 24 | std::uint32_t{report[3]} << 16 |
                               std::uint32_t{report[4]} << 8 | report[5];
  if (length == 0) return;
  collecting_ = true;
  command_.assign(report, report + kReportSize);
  expected_ = length;
  collected_ = 0;
}

void VirtualDevice::OnDataReport(const std::uint8_t* report) {
  if (!collecting_) return;
  const std::uint32_t n = std::min<std::uint32_t>(
      {report[1], static_cast<std::uint32_t>(kMaxPayload), expected_ - collected_});
  if (n == 0) return;
  if (receivedFile_ < 0 && !lost_) {
    if (receivedName_.empty()) {
      CreateReceivedFile();
    } else {
      ReopenReceivedFile();
    }
  }
  if (receivedFile_ >= 0) {
    // A file removed while it is collected would take the rest where no
    // one sees it. One renamed is filled under its new name.
    const bool removed = WasRemoved(receivedFile_);
    if (removed || !WriteAll(receivedFile_, report + 2, n)) {
      RecordFailure(receivedName_, removed ? std::string("it was removed while it was received")
                                           : std::generic_category().message(errno));
      CloseFile(receivedFile_);
      receivedFile_ = -1;
      lost_ = true;
    }
  }
  collected_ += n;
  if (collected_ == expected_) EndCollection();
}

void VirtualDevice::CreateReceivedFile() {
  const std::string folder = FilePath("received");
  // EEXIST: the folder is there already, or something else is in its place,
  // which the creation below then reports.
  const int folderError = MakeFolder(folder) == 0 || errno == EEXIST ? 0 : errno;
  const std::uint64_t highest = HighestReceivedNumber(folder);
  // Another process may take a number between the look and the creation:
  // the next one is tried.
  for (std::uint64_t number = highest + 1;; ++number) {
    char name[64];
    std::snprintf(name, sizeof name, "received/%04llu-c%02x.bin",
                  static_cast<unsigned long long>(number), static_cast<unsigned>(command_[1]));
    receivedName_ = name;
    if (folderError != 0) break;
    receivedFile_ = CreateExclusive(FilePath(name));
    if (receivedFile_ >= 0) {
      receivedId_ = IdOf(receivedFile_);
      return;
    }
    if (errno != EEXIST || number - highest >= kReceivedNumberTries) break;
  }
  RecordFailure(receivedName_, folderError != 0 ? folderError : errno);
  lost_ = true;
}

void VirtualDevice::ReopenReceivedFile() {
  // The rest goes to the file only when its name still leads to it.
  receivedFile_ = ReopenForAppend(FilePath(receivedName_.c_str()));
  if (receivedFile_ >= 0 && IdOf(receivedFile_) == receivedId_) return;
  if (receivedFile_ >= 0) CloseFile(receivedFile_);
  receivedFile_ = -1;
  RecordFailure(receivedName_, "it was removed while it was received");
  lost_ = true;
}

void VirtualDevice::EndCollection() {
  if (receivedFile_ >= 0 && CloseFile(receivedFile_) != 0) RecordFailure(receivedName_, errno);
  receivedFile_ = -1;
  receivedName_.clear();
  lost_ = false;
  collecting_ = false;
  command_.clear();
  expected_ = collected_ = 0;
}

void VirtualDevice::RecordFailure(const std::string& what, int error) const {
  RecordFailure(what, std::generic_category().message(error));
}

void VirtualDevice::RecordFailure(const std::string& what, const std::string& reason) const {
  AppendError("cannot write " + what + ": " + reason + "\n");
}

void VirtualDevice::AppendError(const std::string& line) const {
  // One append of the whole line: lines of processes sharing the folder do
  // not mix. When not even this file can be written, nothing more can be
  // done.
  const int fd = OpenFile(FilePath("errors"), kAppendFlags);
  if (fd < 0) return;
  WriteAll(fd, line.data(), line.size());
  CloseFile(fd);
}

}  // namespace retaillink::platform

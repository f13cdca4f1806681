// The trace file on Windows: one handle opened with FILE_APPEND_DATA alone,
// so every write lands at the file's current end, also after a reader has
// truncated it; each text goes out with WriteFile, no C runtime buffer
// between. Others may read, write, truncate or delete the file meanwhile.
// The name is taken as the C runtime's fopen takes it (the ANSI file API).
#include <windows.h>

#include "platform/native/native_backends.hpp"

namespace retaillink::platform {
namespace {

class WindowsTraceFile final : public TraceSink {
 public:
  explicit WindowsTraceFile(std::string path) : path_(std::move(path)) {}
  ~WindowsTraceFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  WindowsTraceFile(const WindowsTraceFile&) = delete;
  WindowsTraceFile& operator=(const WindowsTraceFile&) = delete;

  void Write(std::string_view text) override {
    if (handle_ == INVALID_HANDLE_VALUE && !Open()) return;
    // What cannot be written is dropped.
    while (!text.empty()) {
      DWORD n = 0;
      if (!::WriteFile(handle_, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) ||
          n == 0) {
        return;
      }
      text.remove_prefix(n);
    }
  }

 private:
  bool Open() {
    if (path_.empty()) return false;
    handle_ = ::CreateFileA(path_.c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle_ != INVALID_HANDLE_VALUE;
  }

  std::string path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace

std::unique_ptr<TraceSink> MakeNativeTraceFile(std::string path) {
  return std::make_unique<WindowsTraceFile>(std::move(path));
}

}  // namespace retaillink::platform

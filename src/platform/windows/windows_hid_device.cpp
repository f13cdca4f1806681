// The Windows HID backend, on the system's HID class driver: devices are
// found through the setup API by their HID interface, opened as files, and
// read and written with overlapped I/O so that every transfer has a
// time-out. Reports cross the driver at exactly the lengths the device's
// capabilities give, report id in byte 0.
#include <windows.h>
#include <setupapi.h>

// The HID headers of the toolchain declare plain C functions without a C++
// guard of their own.
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "platform/native/native_backends.hpp"

namespace retaillink::platform {
namespace {

// How long one read waits for an input report, and one write for the driver
// to take the output report.
constexpr DWORD kTransferTimeoutMs = 1000;

// What the capabilities of an open device say.
enum class Capabilities { kRead, kUnreadable, kNoInputReport };

// Closes a handle when it goes out of scope.
class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE h) : h_(h) {}
  ~ScopedHandle() { Reset(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  void Reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (valid()) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

class DeviceInfoSet {
 public:
  explicit DeviceInfoSet(const GUID& interfaceClass)
      : set_(::SetupDiGetClassDevsW(&interfaceClass, nullptr, nullptr,
                                    DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {}
  ~DeviceInfoSet() {
    if (valid()) ::SetupDiDestroyDeviceInfoList(set_);
  }
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;

  bool valid() const { return set_ != INVALID_HANDLE_VALUE; }
  HDEVINFO get() const { return set_; }

 private:
  HDEVINFO set_;
};

using Detail = SP_DEVICE_INTERFACE_DETAIL_DATA_W;
// The setup API checks cbSize against the packed size of the structure:
// 6 bytes in a 32-bit process.
static_assert(sizeof(void*) != 4 || sizeof(Detail) == 6);

// The device path of one interface of the set; empty when it cannot be had.
std::wstring InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& iface) {
  DWORD required = 0;
  ::SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &required, nullptr);
  if (required <= offsetof(Detail, DevicePath)) return {};
  // Whole structures, so the first one is aligned as the API expects.
  std::vector<Detail> storage((required + sizeof(Detail) - 1) / sizeof(Detail));
  const DWORD bytes = static_cast<DWORD>(storage.size() * sizeof(Detail));
  storage[0].cbSize = sizeof(Detail);
  if (!::SetupDiGetDeviceInterfaceDetailW(set, &iface, storage.data(), bytes, nullptr, nullptr)) {
    return {};
  }
  const std::size_t room = (bytes - offsetof(Detail, DevicePath)) / sizeof(WCHAR);
  const WCHAR* path = storage[0].DevicePath;
  return std::wstring(path, ::wcsnlen(path, room));
}

// Whether the device behind path carries these ids. The device is opened
// without read or write access, which is enough to ask for its attributes
// and works even for devices the system holds exclusively.
bool HasIds(const std::wstring& path, std::uint16_t vendorId, std::uint16_t productId) {
  const ScopedHandle h(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
  if (!h.valid()) return false;
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  return ::HidD_GetAttributes(h.get(), &attributes) && attributes.VendorID == vendorId &&
         attributes.ProductID == productId;
}

// The paths of the present HID devices with these ids, in the order the
// system lists them, which is the order device indexes count.
std::vector<std::wstring> MatchingDevicePaths(std::uint16_t vendorId, std::uint16_t productId) {
  std::vector<std::wstring> paths;
  GUID hidClass;
  ::HidD_GetHidGuid(&hidClass);
  const DeviceInfoSet set(hidClass);
  if (!set.valid()) return paths;
  SP_DEVICE_INTERFACE_DATA iface{};
  iface.cbSize = sizeof iface;
  for (DWORD i = 0; ::SetupDiEnumDeviceInterfaces(set.get(), nullptr, &hidClass, i, &iface); ++i) {
    std::wstring path = InterfacePath(set.get(), iface);
    if (!path.empty() && HasIds(path, vendorId, productId)) paths.push_back(std::move(path));
  }
  return paths;
}

// Device interface paths are case-insensitive.
bool SamePath(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Utf8(const wchar_t* text, std::size_t length) {
  if (length == 0) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                      nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr,
                        nullptr);
  return out;
}
std::string Utf8(const std::wstring& text) { return Utf8(text.data(), text.size()); }

// The system's words for an error code, without the line end it adds.
std::string SystemWords(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) ::LocalFree(text);
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' ||
                            words.back() == L' ' || words.back() == L'.'))
    words.pop_back();
  if (words.empty()) return "system error " + std::to_string(error);
  return Utf8(words);
}

// A device string (HidD_Get...String fills at most 126 characters and a
// zero by the HID specification's limit).
template <typename Getter>
std::string DeviceString(HANDLE h, Getter get) {
  wchar_t text[128] = {};
  if (!get(h, text, sizeof text - sizeof text[0])) return {};
  return Utf8(text, ::wcsnlen(text, 127));
}

// The interface number that the system writes into a composite device's
// path as &mi_NN; -1 when it is not there.
int InterfaceNumberOf(const std::wstring& path) {
  for (std::size_t at = 0; at + 6 <= path.size(); ++at) {
    if (path[at] != L'&' || (path[at + 1] | 0x20) != L'm' || (path[at + 2] | 0x20) != L'i' ||
        path[at + 3] != L'_')
      continue;
    int value = 0;
    for (std::size_t i = at + 4; i < at + 6; ++i) {
      const wchar_t c = path[i];
      const int digit = c >= L'0' && c <= L'9'                     ? c - L'0'
                        : (c | 0x20) >= L'a' && (c | 0x20) <= L'f' ? (c | 0x20) - L'a' + 10
                                                                   : -1;
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  }
  return -1;
}

HANDLE OpenForTransfers(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
}

class WindowsHidDevice final : public BoundHidDevice {
 public:
  WindowsHidDevice() = default;
  explicit WindowsHidDevice(std::wstring path) : boundPath_(std::move(path)) {}
  ~WindowsHidDevice() override { Close(); }

  std::uint32_t GetNumHidDevices(std::uint16_t vendorId, std::uint16_t productId) override {
    const std::vector<std::wstring> paths = MatchingDevicePaths(vendorId, productId);
    if (!boundPath_) return static_cast<std::uint32_t>(paths.size());
    return static_cast<std::uint32_t>(
        std::count_if(paths.begin(), paths.end(),
                      [&](const std::wstring& p) { return SamePath(p, *boundPath_); }));
  }

  std::uint8_t Open(std::uint32_t deviceIndex, std::uint16_t vendorId, std::uint16_t productId,
                    std::uint16_t numInputBuffers) override {
    Close();
    openFailure_.clear();
    std::wstring path;
    if (boundPath_) {
      path = *boundPath_;
    } else {
      const std::vector<std::wstring> paths = MatchingDevicePaths(vendorId, productId);
      if (deviceIndex < paths.size()) path = paths[deviceIndex];
    }
    if (path.empty()) {
      openFailure_ = "no device with the library's ids to open";
      return kHidFailure;
    }
    device_.Reset(OpenForTransfers(path));
    if (!device_.valid()) {
      openFailure_ = Utf8(path) + ": " + SystemWords(::GetLastError());
      return kHidFailure;
    }
    const Capabilities capabilities = ReadCapabilities();
    if (capabilities != Capabilities::kRead) {
      openFailure_ = Utf8(path) + (capabilities == Capabilities::kNoInputReport
                                       ? ": it sends no input report 1, in which the device "
                                         "sends its records"
                                       : ": its report lengths cannot be read");
      device_.Reset();
      // A device that sends no input report 1 sends no record the library
      // could read: refused, as the Linux backend refuses it.
      return capabilities == Capabilities::kNoInputReport ? kHidNoInputReport : kHidFailure;
    }
    readDone_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    writeDone_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!readDone_.valid() || !writeDone_.valid()) {
      openFailure_ = SystemWords(::GetLastError());
      Close();
      return kHidFailure;
    }
    // The driver keeps at least two reports queued; 0 leaves its default.
    if (numInputBuffers >= 2) ::HidD_SetNumInputBuffers(device_.get(), numInputBuffers);
    return kHidSuccess;
  }

  bool IsOpened() override { return device_.valid(); }

  std::uint8_t Close() override {
    if (!device_.valid()) return kHidFailure;
    // No transfer is ever left pending between two calls, so nothing can
    // still write into our buffers once the handle is gone.
    device_.Reset();
    readDone_.Reset();
    writeDone_.Reset();
    return kHidSuccess;
  }

  std::uint16_t GetInputReportBufferLength() override {
    if (!device_.valid()) return kMinInputReportLength;
    return static_cast<std::uint16_t>(
        std::clamp<std::size_t>(input_.size(), kMinInputReportLength, kMaxInputReportLength));
  }

  // One input report per call: the library always asks for one.
  std::uint8_t GetInputReport_Interrupt(std::uint8_t* buffer, std::uint32_t bufferSize,
                                        std::uint16_t, std::uint32_t* bytesReturned) override {
    if (bytesReturned) *bytesReturned = 0;
    if (!device_.valid() || buffer == nullptr || bufferSize == 0) return kHidFailure;
    // The driver fills a buffer of the device's own report length; the
    // caller gets as much of it as its buffer holds, zeros after.
    OVERLAPPED ov{};
    ov.hEvent = readDone_.get();
    const BOOL started =
        ::ReadFile(device_.get(), input_.data(), static_cast<DWORD>(input_.size()), nullptr, &ov);
    DWORD got = 0;
    if (!FinishTransfer(started, ov, got)) return kHidFailure;
    const std::size_t n = std::min<std::size_t>({got, input_.size(), bufferSize});
    std::copy_n(input_.begin(), n, buffer);
    std::fill(buffer + n, buffer + bufferSize, std::uint8_t{0});
    if (bytesReturned) *bytesReturned = static_cast<std::uint32_t>(n);
    return n > 0 ? kHidSuccess : kHidFailure;
  }

  std::uint8_t SetOutputReport_Interrupt(const std::uint8_t* buffer,
                                         std::uint32_t length) override {
    if (!device_.valid() || buffer == nullptr) return kHidFailure;
    // The driver takes exactly the device's output report length: the
    // report is padded with zeros or cut to it.
    const std::size_t n = std::min<std::size_t>(length, output_.size());
    std::copy_n(buffer, n, output_.begin());
    std::fill(output_.begin() + static_cast<std::ptrdiff_t>(n), output_.end(), std::uint8_t{0});
    OVERLAPPED ov{};
    ov.hEvent = writeDone_.get();
    const BOOL started = ::WriteFile(device_.get(), output_.data(),
                                     static_cast<DWORD>(output_.size()), nullptr, &ov);
    DWORD sent = 0;
    // A write that is not done within the time-out counts as not taken,
    // even when it completes while it is being cancelled: the device that
    // took so long is not to be sent more.
    if (!FinishTransfer(started, ov, sent, /*lateCounts=*/false)) return kHidFailure;
    // The HID class driver counts the whole report; Wine's counts it
    // without its report id byte. Either way the report went to the device.
    return sent + 1 >= output_.size() ? kHidSuccess : kHidFailure;
  }

  std::string OpenFailure() const override { return openFailure_; }

 private:
  // Whether the device's input reports include report 1: one of its input
  // values or buttons belongs to it.
  static bool HasInputReport1(PHIDP_PREPARSED_DATA preparsed, const HIDP_CAPS& caps) {
    if (caps.NumberInputValueCaps > 0) {
      std::vector<HIDP_VALUE_CAPS> values(caps.NumberInputValueCaps);
      USHORT n = caps.NumberInputValueCaps;
      if (::HidP_GetValueCaps(HidP_Input, values.data(), &n, preparsed) == HIDP_STATUS_SUCCESS) {
        for (USHORT i = 0; i < n && i < values.size(); ++i)
          if (values[i].ReportID == kInputReportId) return true;
      }
    }
    if (caps.NumberInputButtonCaps > 0) {
      std::vector<HIDP_BUTTON_CAPS> buttons(caps.NumberInputButtonCaps);
      USHORT n = caps.NumberInputButtonCaps;
      if (::HidP_GetButtonCaps(HidP_Input, buttons.data(), &n, preparsed) == HIDP_STATUS_SUCCESS) {
        for (USHORT i = 0; i < n && i < buttons.size(); ++i)
          if (buttons[i].ReportID == kInputReportId) return true;
      }
    }
    return false;
  }

  // The report lengths of the open device, from its capabilities, and
  // whether it has an input report 1.
  Capabilities ReadCapabilities() {
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!::HidD_GetPreparsedData(device_.get(), &preparsed)) return Capabilities::kUnreadable;
    HIDP_CAPS caps{};
    const bool ok = ::HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS;
    const bool hasInput = ok && HasInputReport1(preparsed, caps);
    ::HidD_FreePreparsedData(preparsed);
    if (!ok || caps.OutputReportByteLength == 0) return Capabilities::kUnreadable;
    if (!hasInput || caps.InputReportByteLength == 0) return Capabilities::kNoInputReport;
    input_.assign(caps.InputReportByteLength, 0);
    output_.assign(caps.OutputReportByteLength, 0);
    return Capabilities::kRead;
  }

  // Waits at most the time-out for an overlapped transfer to end. One still
  // pending then is cancelled, and waited for until the driver has let go of
  // its buffer, so the buffer can be reused; a transfer that completed
  // before the cancellation took hold counts as done when lateCounts.
  bool FinishTransfer(BOOL started, OVERLAPPED& ov, DWORD& transferred, bool lateCounts = true) {
    transferred = 0;
    if (!started && ::GetLastError() != ERROR_IO_PENDING) return false;
    if (::WaitForSingleObject(ov.hEvent, kTransferTimeoutMs) == WAIT_OBJECT_0) {
      return ::GetOverlappedResult(device_.get(), &ov, &transferred, FALSE) != FALSE;
    }
    ::CancelIo(device_.get());
    const bool done = ::GetOverlappedResult(device_.get(), &ov, &transferred, TRUE) != FALSE;
    return done && lateCounts;
  }

  std::optional<std::wstring> boundPath_;  // the one path this object opens, when bound
  std::string openFailure_;
  ScopedHandle device_;
  ScopedHandle readDone_;
  ScopedHandle writeDone_;
  std::vector<std::uint8_t> input_;   // one input report, the device's length
  std::vector<std::uint8_t> output_;  // one output report, the device's length
};

}  // namespace

std::unique_ptr<CHIDDevice> MakeNativeHidDevice() { return std::make_unique<WindowsHidDevice>(); }

std::unique_ptr<BoundHidDevice> MakeNativeHidDeviceAt(std::string path) {
  return std::make_unique<WindowsHidDevice>(Wide(path));
}

std::vector<HidDeviceEntry> ListNativeHidDevices(bool probe) {
  std::vector<HidDeviceEntry> devices;
  for (const std::wstring& path : MatchingDevicePaths(kVendorId, kProductId)) {
    HidDeviceEntry d;
    d.path = Utf8(path);
    d.vendorId = kVendorId;
    d.productId = kProductId;
    d.interfaceNumber = InterfaceNumberOf(path);
    {
      // No access is needed to read the device's strings.
      const ScopedHandle h(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr));
      if (h.valid()) {
        d.serial = DeviceString(h.get(), ::HidD_GetSerialNumberString);
        d.manufacturer = DeviceString(h.get(), ::HidD_GetManufacturerString);
        d.product = DeviceString(h.get(), ::HidD_GetProductString);
      }
    }
    if (probe) {
      const ScopedHandle h(OpenForTransfers(path));
      if (!h.valid()) {
        const DWORD error = ::GetLastError();
        d.openError = static_cast<int>(error);
        d.openFailure = SystemWords(error);
      }
    }
    devices.push_back(std::move(d));
  }
  return devices;
}

}  // namespace retaillink::platform

// What each system's backends define, posix/ on Linux and windows/ on
// Windows: the real clock, the pump, the files, the HID device and the
// trace's file. The run-time assembly builds them through these; the core
// never names them, it receives them through the seams.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/seams/clock.hpp"
#include "platform/seams/file_system.hpp"
#include "platform/seams/hid_device.hpp"
#include "platform/seams/message_pump.hpp"
#include "platform/seams/workers.hpp"

namespace retaillink::platform {

// Waits for real, never less than asked. cutShort, when given, is asked
// every kCutShortCheckMs while it waits: once it says so, the sleep ends at
// once (the caller is stopping what it does).
class RealClock final : public Clock {
 public:
  static constexpr std::uint32_t kCutShortCheckMs = 50;

  RealClock() = default;
  explicit RealClock(std::function<bool()> cutShort) : cutShort_(std::move(cutShort)) {}
  void Sleep(std::uint32_t milliseconds) override;

 private:
  std::function<bool()> cutShort_;
};

// The platform's own pump. On Linux there is no queue: the hook, when set,
// is called at every pump point.
std::unique_ptr<MessagePump> MakeNativeMessagePump(std::function<void()> hook = {});

// Large files are read ahead and written behind by jobs of the workers; on
// POSIX a removal leaves the closing of the removed file to one.
std::unique_ptr<FileSystem> MakeNativeFileSystem(Workers& workers);

// Builds the backend object; it does no I/O until it is asked to.
std::unique_ptr<CHIDDevice> MakeNativeHidDevice();

// One attached HID device with the library's ids, as the system lists it.
// Texts are UTF-8.
struct HidDeviceEntry {
  std::string path;  // the system's name of it: /dev/hidrawN, or a device interface path
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string serial;  // empty when the device gives none
  std::string manufacturer;
  std::string product;
  int interfaceNumber = -1;  // -1 when the system does not say
  // 0 when this process can open it for reading and writing now; otherwise
  // the system's error code (errno, or GetLastError on Windows) and its
  // words.
  int openError = 0;
  std::string openFailure;
};

// Every attached HID device with the library's ids, in the order the system
// lists them. With probe, each is opened and closed again at once, to learn
// whether it can be opened (no report crosses, but the device sees the
// open); without, openError stays 0.
std::vector<HidDeviceEntry> ListNativeHidDevices(bool probe = true);

// A HID device bound to one path of ListNativeHidDevices: it counts as the
// one attached device (1) while the system lists a device with the
// library's ids at that path, and 0 once it does not; Open opens that path,
// whatever the device index.
class BoundHidDevice : public CHIDDevice {
 public:
  // Why the last open failed, in the system's words with the path; empty
  // after an open that succeeded.
  virtual std::string OpenFailure() const = 0;
};
std::unique_ptr<BoundHidDevice> MakeNativeHidDeviceAt(std::string path);

// Where the trace's text goes.
class TraceSink {
 public:
  virtual ~TraceSink() = default;
  // Hands the text to the operating system. What cannot be written is
  // dropped: a trace must never change what the library does on the link.
  virtual void Write(std::string_view text) = 0;
};

// The platform's trace file, opened for appending (every write at the end)
// when the first text arrives, and again at each write while it cannot be
// opened. It stays open until the trace is destroyed.
std::unique_ptr<TraceSink> MakeNativeTraceFile(std::string path);

}  // namespace retaillink::platform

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

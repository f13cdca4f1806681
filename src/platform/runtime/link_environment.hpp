// Chooses and owns the backends of one library instance: the device
// (real, virtual or absent), the clock, the workers, the pump, the files and
// the trace.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/seams/clock.hpp"
#include "platform/seams/file_system.hpp"
#include "platform/seams/hid_device.hpp"
#include "platform/seams/message_pump.hpp"
#include "platform/seams/workers.hpp"
#include "platform/trace/link_trace.hpp"

namespace retaillink::platform {

struct LinkSettings {
  std::string device;      // "", "hid" or "virtual:DIR"; anything else: not attached
  std::string trace;       // trace file; empty: none (DIR/trace for the virtual device)
  bool realSleep = false;  // the virtual device waits out the sleeps too
  bool oneThread = false;  // the inline workers: no thread but the caller's
};

// RETAILLINK_DEVICE, RETAILLINK_TRACE, RETAILLINK_SLEEP and
// RETAILLINK_THREADS (1: one thread, the caller's; any other value, or
// none, lets an import work on threads of its own).
LinkSettings SettingsFromEnvironment();

class LinkEnvironment {
 public:
  // pumpHook runs at every pump point. sleepCutShort, when given, ends a
  // pacing sleep that waits for real as soon as it says so (a caller that
  // stops what it does, where a stop point follows the sleep).
  explicit LinkEnvironment(const LinkSettings& settings, std::function<void()> pumpHook = {},
                           std::function<bool()> sleepCutShort = {});
  // An environment on a device and clock of the caller's choosing, traced to
  // tracePath unless it is empty; the pump and files are the platform's,
  // the workers those RETAILLINK_THREADS says now. A device that waits on
  // the clock is given it before it comes here.
  LinkEnvironment(std::unique_ptr<CHIDDevice> device, std::unique_ptr<Clock> clock,
                  const std::string& tracePath, std::function<void()> pumpHook = {});
  LinkEnvironment(const LinkEnvironment&) = delete;
  LinkEnvironment& operator=(const LinkEnvironment&) = delete;

  CHIDDevice& Device() { return trace_ ? *tracedDevice_ : *device_; }
  Clock& Sleeper() { return trace_ ? *tracedClock_ : deviceClock_ ? *deviceClock_ : *clock_; }
  Workers& Jobs() { return *workers_; }
  MessagePump& Pump() { return trace_ ? *tracedPump_ : *pump_; }
  FileSystem& Files() { return *files_; }
  void FlushTrace() {
    if (trace_) trace_->Flush();
  }

 private:
  void Trace(const std::string& tracePath);

  // The clock first: the virtual device may wait on it, so it outlives
  // the device.
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<CHIDDevice> device_;
  // The virtual device's: its pacing sleeps pass on the device's clock too.
  std::unique_ptr<Clock> deviceClock_;
  std::unique_ptr<MessagePump> pump_;
  std::unique_ptr<Workers> workers_;  // before the files, which start jobs on them
  std::unique_ptr<FileSystem> files_;
  std::unique_ptr<LinkTrace> trace_;
  std::unique_ptr<TracedDevice> tracedDevice_;
  std::unique_ptr<TracedClock> tracedClock_;
  std::unique_ptr<TracedPump> tracedPump_;
};

}  // namespace retaillink::platform

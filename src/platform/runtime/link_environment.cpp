/*
 * Turns settings, usually read from environment variables, into a wired set of backends. The
 * device string selects the real, virtual or absent device, and with it the clock. Both
 * constructors build the plain backends first and end in Trace, which, given a path, wraps device,
 * clock and pump, so those must exist by then. The workers come before the files, which are built
 * on them.
 */
#include "platform/runtime/link_environment.hpp"

#include <cstdlib>
#include <string_view>

#include "platform/native/native_backends.hpp"
#include "platform/native/workers.hpp"
#include "platform/virtual/device_clock.hpp"
#include "platform/virtual/stand_ins.hpp"
#include "platform/virtual/virtual_device.hpp"

namespace retaillink::platform {
namespace {

// An unset variable and an empty one both give the empty string.
std::string GetVariable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

constexpr std::string_view kVirtualPrefix = "virtual:";

// The inline workers for one thread only, else the thread workers.
std::unique_ptr<Workers> MakeWorkers(bool oneThread) {
  if (oneThread) return std::make_unique<InlineWorkers>();
  return std::make_unique<ThreadWorkers>();
}

}  // namespace

LinkSettings SettingsFromEnvironment() {
  LinkSettings s;
  s.device = GetVariable("RETAILLINK_DEVICE");
  s.trace = GetVariable("RETAILLINK_TRACE");
  s.realSleep = GetVariable("RETAILLINK_SLEEP") == "real";
  s.oneThread = GetVariable("RETAILLINK_THREADS") == "1";
  return s;
}

LinkEnvironment::LinkEnvironment(const LinkSettings& settings, std::function<void()> pumpHook,
                                 std::function<bool()> sleepCutShort)
    : pump_(MakeNativeMessagePump(std::move(pumpHook))),
      workers_(MakeWorkers(settings.oneThread)),
      files_(MakeNativeFileSystem(*workers_)) {
  std::string tracePath = settings.trace;
  const std::string_view device = settings.device;
  if (device.empty() || device == "hid") {
    device_ = MakeNativeHidDevice();
    clock_ = std::make_unique<RealClock>(std::move(sleepCutShort));
  } else if (device.starts_with(kVirtualPrefix) && device.size() > kVirtualPrefix.size()) {
    // Reached only with text after the prefix: "virtual:/tmp/a" gives the folder "/tmp/a", while a
    // bare "virtual:" fails the size test and gets the absent device.
    const std::string folder(device.substr(kVirtualPrefix.size()));
    std::unique_ptr<VirtualDevice> device;
    if (settings.realSleep) {
      clock_ = std::make_unique<RealClock>(std::move(sleepCutShort));
      // Its reads wait as a real device's do, on the clock untraced: a
      // read's wait is no pacing sleep.
      device = std::make_unique<VirtualDevice>(folder, clock_.get());
    } else {
      // sleepCutShort is not passed on here; only the real clock takes it.
      clock_ = std::make_unique<VirtualClock>();
      device = std::make_unique<VirtualDevice>(folder);
    }
    // Must come before the move below, which empties the local pointer; the device object itself
    // stays in place, so the reference remains valid.
    deviceClock_ = std::make_unique<DeviceTimeClock>(*clock_, *device);
    device_ = std::move(device);
    if (tracePath.empty()) tracePath = folder + "/trace";
  } else {
    // Never a silent fall-back to another backend.
    device_ = std::make_unique<AbsentDevice>();
    clock_ = std::make_unique<RealClock>(std::move(sleepCutShort));
  }
  Trace(tracePath);
}

LinkEnvironment::LinkEnvironment(std::unique_ptr<CHIDDevice> device, std::unique_ptr<Clock> clock,
                                 const std::string& tracePath, std::function<void()> pumpHook)
    : clock_(std::move(clock)),
      device_(std::move(device)),
      pump_(MakeNativeMessagePump(std::move(pumpHook))),
      workers_(MakeWorkers(SettingsFromEnvironment().oneThread)),
      files_(MakeNativeFileSystem(*workers_)) {
  // A virtual device's scenario plays by the pacing sleeps too.
  if (auto* virtualDevice = dynamic_cast<VirtualDevice*>(device_.get()))
    deviceClock_ = std::make_unique<DeviceTimeClock>(*clock_, *virtualDevice);
  Trace(tracePath);
}

void LinkEnvironment::Trace(const std::string& tracePath) {
  // With no path trace_ stays null, and the accessors hand out the plain backends.
  if (tracePath.empty()) return;
  trace_ = std::make_unique<LinkTrace>(tracePath);
  tracedDevice_ = std::make_unique<TracedDevice>(*device_, *trace_);
  // Wraps the device's clock where there is one; wrapping clock_ instead would keep traced sleeps
  // from reaching the virtual device.
  tracedClock_ = std::make_unique<TracedClock>(deviceClock_ ? *deviceClock_ : *clock_, *trace_);
  tracedPump_ = std::make_unique<TracedPump>(*pump_, *trace_);
}

}  // namespace retaillink::platform

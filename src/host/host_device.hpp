// The handle of the host API: one device, its trace and its settings, and
// the boundary every call crosses (no exception leaves it, every failure
// keeps its words for rl_error, one call at a time on a handle).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "host/call_watch.hpp"
#include "host/device_names.hpp"
#include "link/device_link.hpp"
#include "platform/native/native_backends.hpp"
#include "platform/runtime/link_environment.hpp"
#include "retaillink_host.h"

namespace retaillink::host {

// A failure of a host call: its status and the line rl_error gives.
struct HostFailure {
  rl_status status;
  std::string words;
};
[[noreturn]] inline void Fail(rl_status status, std::string words) {
  throw HostFailure{status, std::move(words)};
}

// The value a C caller gave for an enumeration, read as the int it is: C
// lets an enumeration hold any int, which C++ must not load as the
// enumeration's type.
template <typename Enum>
int EnumValue(const Enum& value) noexcept {
  static_assert(sizeof(Enum) == sizeof(int));
  int raw = 0;
  std::memcpy(&raw, &value, sizeof raw);
  return raw;
}

// Keeps a failure's words; when even that runs out of memory, the words are
// lost but the status is still given.
inline void KeepWords(std::string& to, const std::string& words) noexcept {
  try {
    to = words;
  } catch (...) {
    to.clear();
  }
}

// The words of the calling thread's last call without a handle.
std::string& ThreadError() noexcept;

// Runs a call's body and turns what it throws into a status and words.
template <typename Body>
rl_status Guard(std::string& error, Body&& body) noexcept {
  try {
    const rl_status status = std::forward<Body>(body)();
    if (status == RL_OK) error.clear();
    return status;
  } catch (const HostFailure& failure) {
    KeepWords(error, failure.words);
    return failure.status;
  } catch (const std::bad_alloc&) {
    KeepWords(error, "out of memory");
    return RL_OUT_OF_MEMORY;
  } catch (...) {
    KeepWords(error, "an unexpected failure inside the library");
    return RL_INTERNAL_ERROR;
  }
}

// A call without a handle.
template <typename Body>
rl_status WithoutHandle(Body&& body) noexcept {
  return Guard(ThreadError(), std::forward<Body>(body));
}

}  // namespace retaillink::host

struct rl_device {
  std::string name;  // the device string that names it alone
  std::string path;  // the system's path, or the virtual device's folder
  bool isVirtual = false;
  // The untraced device, owned by the environment: for a HID device, why
  // its open failed (nullptr while a device found at each connection has
  // not been found).
  retaillink::platform::BoundHidDevice* hid = nullptr;
  // A HID device found at each connection (rl_create): why the last search
  // found none, or several.
  retaillink::host::FoundDevice notFound;
  // The call that runs, for the decorators of the seams below.
  retaillink::host::WatchSlot slot;
  std::unique_ptr<retaillink::platform::LinkEnvironment> environment;
  std::unique_ptr<retaillink::host::WatchedDevice> watch;  // over the traced device
  std::unique_ptr<retaillink::host::WatchedFiles> files;   // over the platform's files
  std::atomic<bool> busy{false};
  std::string error;

  retaillink::link::LinkServices Services() {
    return {*watch, environment->Sleeper(), environment->Jobs(), environment->Pump(), *files};
  }
};

namespace retaillink::host {

// Builds the handle of a device found by its name (device_names.hpp):
// the device, its clock, its trace (tracePath, or none when empty).
std::unique_ptr<rl_device> MakeHandle(bool isVirtual, const std::string& path,
                                      const std::string& name, const std::string& tracePath,
                                      bool realSleep);

// Builds the handle of a HID device that is found by its name at each
// connection, when its count is asked: the one attached then, the one with
// the serial number, or the one at the path. Until it is found the handle's
// name is the name as given.
std::unique_ptr<rl_device> MakeFindingHandle(const DeviceName& name, const std::string& given,
                                             const std::string& tracePath);

// A handle of no device, untraced, for what needs none (an import that only
// builds its device files): the platform's files and pump, a clock that
// never waits.
std::unique_ptr<rl_device> MakeDetachedHandle();

// Opens the handle's device again, as AttemptConnection does; throws the
// failure with its reason.
void Connect(rl_device& device);

// The failure a connection attempt's result means for this device, with
// its reason: none or several counted, or the open refused.
HostFailure ConnectionFailure(rl_device& device, link::ConnectionResult result);

// A call on a handle: one at a time (RL_BUSY for a call while another is
// using it, whose words go to the calling thread's), no exception leaves
// it, and every trace line of the call is written before it returns.
template <typename Body>
rl_status OnHandle(rl_device* device, Body&& body) noexcept {
  if (device == nullptr) {
    KeepWords(ThreadError(), "no handle: the device handle is NULL");
    return RL_BAD_INPUT;
  }
  if (device->busy.exchange(true)) {
    Guard(ThreadError(), [&]() -> rl_status {
      Fail(RL_BUSY, "the handle of " + device->name + " is in use by another call");
    });
    return RL_BUSY;
  }
  const rl_status status = Guard(device->error, [&] { return std::forward<Body>(body)(*device); });
  try {
    device->environment->FlushTrace();
  } catch (...) {
    // A trace that cannot be written changes nothing else.
  }
  device->busy.store(false);
  return status;
}

}  // namespace retaillink::host

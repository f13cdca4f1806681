#include "host/host_device.hpp"

#include <fstream>

#include "platform/virtual/stand_ins.hpp"
#include "platform/virtual/virtual_device.hpp"

namespace retaillink::host {
namespace {

// What a small file of the virtual device's folder holds, shown in one line.
std::string Held(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "nothing (it is missing or cannot be read)";
  char text[41] = {};
  in.read(text, 40);
  std::string shown;
  for (std::streamsize i = 0; i < in.gcount(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      if (i + 1 < in.gcount()) shown += ' ';
      continue;
    }
    shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  }
  return "'" + shown + "'";
}

}  // namespace

std::string& ThreadError() noexcept {
  thread_local std::string error;
  return error;
}

std::unique_ptr<rl_device> MakeHandle(bool isVirtual, const std::string& path,
                                      const std::string& name, const std::string& tracePath,
                                      bool realSleep) {
  auto handle = std::make_unique<rl_device>();
  handle->name = name;
  handle->path = path;
  handle->isVirtual = isVirtual;
  std::unique_ptr<platform::CHIDDevice> device;
  std::unique_ptr<platform::Clock> clock;
  if (isVirtual) {
    device = std::make_unique<platform::VirtualDevice>(path);
    if (realSleep) {
      clock = std::make_unique<platform::RealClock>();
    } else {
      clock = std::make_unique<platform::VirtualClock>();
    }
  } else {
    std::unique_ptr<platform::BoundHidDevice> hid = platform::MakeNativeHidDeviceAt(path);
    handle->hid = hid.get();
    device = std::move(hid);
    clock = std::make_unique<platform::RealClock>();
  }
  // The pacing clock lies below the trace: a sleep is traced once, as asked.
  auto pacing = std::make_unique<PacingClock>(std::move(clock), handle->slot);
  handle->environment =
      std::make_unique<platform::LinkEnvironment>(std::move(device), std::move(pacing), tracePath);
  handle->watch = std::make_unique<WatchedDevice>(handle->environment->Device(), handle->slot);
  handle->files = std::make_unique<WatchedFiles>(handle->environment->Files(), handle->slot);
  return handle;
}

std::unique_ptr<rl_device> MakeDetachedHandle() {
  auto handle = std::make_unique<rl_device>();
  handle->name = "no device";
  auto pacing =
      std::make_unique<PacingClock>(std::make_unique<platform::VirtualClock>(), handle->slot);
  handle->environment = std::make_unique<platform::LinkEnvironment>(
      std::make_unique<platform::AbsentDevice>(), std::move(pacing), std::string());
  handle->watch = std::make_unique<WatchedDevice>(handle->environment->Device(), handle->slot);
  handle->files = std::make_unique<WatchedFiles>(handle->environment->Files(), handle->slot);
  return handle;
}

HostFailure ConnectionFailure(rl_device& device, link::ConnectionResult result) {
  const WatchedDevice& watch = *device.watch;
  if (result == link::kNotOneDevice) {
    if (!device.isVirtual)
      return {RL_NO_DEVICE,
              "the device is no longer attached: no device with the library's ids "
              "is at " +
                  device.path};
    const std::string file = device.path + "/attached";
    if (watch.LastCount() == 0)
      return {RL_NO_DEVICE, "no device is attached (" + file + " holds " + Held(file) + ")"};
    return {RL_SEVERAL_DEVICES, std::to_string(watch.LastCount()) + " devices are attached (" +
                                    file + " holds " + Held(file) +
                                    "): a virtual device opens only when one is"};
  }
  if (!device.isVirtual) return {RL_OPEN_FAILED, "the open failed: " + device.hid->OpenFailure()};
  const std::string file = device.path + "/open-status";
  return {RL_OPEN_FAILED, "the open failed: status " + std::to_string(watch.LastOpenStatus()) +
                              " (" + file + " holds " + Held(file) + ")"};
}

void Connect(rl_device& device) {
  const link::ConnectionResult result = link::AttemptConnection(*device.watch);
  if (result == link::kConnected) return;
  const HostFailure failure = ConnectionFailure(device, result);
  Fail(failure.status, failure.words);
}

}  // namespace retaillink::host

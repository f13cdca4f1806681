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

// A HID device found by its name whenever its count is asked: bound to
// the path found then (the device at another path, once it moved, is
// opened there), counting none or several when the name leads to none or
// several.
class FindingHidDevice final : public platform::CHIDDevice {
 public:
  FindingHidDevice(DeviceName name, rl_device& handle) : name_(std::move(name)), handle_(handle) {}

  std::uint32_t GetNumHidDevices(std::uint16_t vendorId, std::uint16_t productId) override {
    FoundDevice found = FindDevice(name_);
    if (found.status != RL_OK) {
      handle_.notFound = std::move(found);
      return static_cast<std::uint32_t>(handle_.notFound.matching);
    }
    handle_.notFound = FoundDevice{};
    if (!bound_ || handle_.path != found.path) {
      if (bound_ && bound_->IsOpened()) bound_->Close();
      bound_ = platform::MakeNativeHidDeviceAt(found.path);
      handle_.hid = bound_.get();
      handle_.path = found.path;
      handle_.name = found.device;
    }
    return bound_->GetNumHidDevices(vendorId, productId);
  }
  std::uint8_t Open(std::uint32_t deviceIndex, std::uint16_t vendorId, std::uint16_t productId,
                    std::uint16_t numInputBuffers) override {
    if (!bound_) return platform::kHidFailure;
    return bound_->Open(deviceIndex, vendorId, productId, numInputBuffers);
  }
  bool IsOpened() override { return bound_ && bound_->IsOpened(); }
  std::uint8_t Close() override { return bound_ ? bound_->Close() : platform::kHidFailure; }
  std::uint16_t GetInputReportBufferLength() override {
    return bound_ ? bound_->GetInputReportBufferLength() : 0;
  }
  std::uint8_t GetInputReport_Interrupt(std::uint8_t* buffer, std::uint32_t bufferSize,
                                        std::uint16_t numReports,
                                        std::uint32_t* bytesReturned) override {
    if (!bound_) {
      if (bytesReturned != nullptr) *bytesReturned = 0;
      return platform::kHidFailure;
    }
    return bound_->GetInputReport_Interrupt(buffer, bufferSize, numReports, bytesReturned);
  }
  std::uint8_t SetOutputReport_Interrupt(const std::uint8_t* buffer,
                                         std::uint32_t length) override {
    return bound_ ? bound_->SetOutputReport_Interrupt(buffer, length) : platform::kHidFailure;
  }

 private:
  DeviceName name_;
  rl_device& handle_;
  std::unique_ptr<platform::BoundHidDevice> bound_;
};

// The decorators of a handle's environment.
void Decorate(rl_device& handle) {
  handle.watch = std::make_unique<WatchedDevice>(handle.environment->Device(), handle.slot);
  handle.files = std::make_unique<WatchedFiles>(handle.environment->Files(), handle.slot);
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
    if (realSleep) {
      clock = std::make_unique<platform::RealClock>();
      // Its reads wait as a real device's do, on the clock below the pacing
      // one: a read's wait is no pacing sleep. The environment keeps the
      // clock longer than the device.
      device = std::make_unique<platform::VirtualDevice>(path, clock.get());
    } else {
      clock = std::make_unique<platform::VirtualClock>();
      device = std::make_unique<platform::VirtualDevice>(path);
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
  Decorate(*handle);
  return handle;
}

std::unique_ptr<rl_device> MakeFindingHandle(const DeviceName& name, const std::string& given,
                                             const std::string& tracePath) {
  auto handle = std::make_unique<rl_device>();
  handle->name = given;
  auto device = std::make_unique<FindingHidDevice>(name, *handle);
  auto pacing =
      std::make_unique<PacingClock>(std::make_unique<platform::RealClock>(), handle->slot);
  handle->environment =
      std::make_unique<platform::LinkEnvironment>(std::move(device), std::move(pacing), tracePath);
  Decorate(*handle);
  return handle;
}

std::unique_ptr<rl_device> MakeDetachedHandle() {
  auto handle = std::make_unique<rl_device>();
  handle->name = "no device";
  auto pacing =
      std::make_unique<PacingClock>(std::make_unique<platform::VirtualClock>(), handle->slot);
  handle->environment = std::make_unique<platform::LinkEnvironment>(
      std::make_unique<platform::AbsentDevice>(), std::move(pacing), std::string());
  Decorate(*handle);
  return handle;
}

HostFailure ConnectionFailure(rl_device& device, link::ConnectionResult result) {
  const WatchedDevice& watch = *device.watch;
  if (result == link::kNotOneDevice) {
    // A device found at the connection: none or several had its name.
    if (device.notFound.status != RL_OK) return {device.notFound.status, device.notFound.words};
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
  if (!device.isVirtual)
    return {RL_OPEN_FAILED, "the open failed: " + (device.hid != nullptr
                                                       ? device.hid->OpenFailure()
                                                       : std::string("the device was not found"))};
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

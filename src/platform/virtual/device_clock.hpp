// The library's clock as the virtual device sees it: every pacing sleep
// also passes on the device's clock, which its scenario plays by.
#pragma once

#include <cstdint>

#include "platform/seams/clock.hpp"
#include "platform/virtual/virtual_device.hpp"

namespace retaillink::platform {

class DeviceTimeClock final : public Clock {
 public:
  DeviceTimeClock(Clock& inner, VirtualDevice& device) : inner_(inner), device_(device) {}
  void Sleep(std::uint32_t milliseconds) override {
    inner_.Sleep(milliseconds);
    device_.Elapse(milliseconds);
  }

 private:
  Clock& inner_;
  VirtualDevice& device_;
};

}  // namespace retaillink::platform

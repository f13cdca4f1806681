#include "platform/virtual/stand_ins.hpp"

namespace retaillink::platform {

void VirtualClock::Sleep(std::uint32_t) {}

std::uint32_t AbsentDevice::GetNumHidDevices(std::uint16_t, std::uint16_t) { return 0; }

std::uint8_t AbsentDevice::Open(std::uint32_t, std::uint16_t, std::uint16_t, std::uint16_t) {
  return kHidFailure;
}

bool AbsentDevice::IsOpened() { return false; }

std::uint8_t AbsentDevice::Close() { return kHidFailure; }

std::uint16_t AbsentDevice::GetInputReportBufferLength() { return kMinInputReportLength; }

std::uint8_t AbsentDevice::GetInputReport_Interrupt(std::uint8_t*, std::uint32_t, std::uint16_t,
                                                    std::uint32_t* bytesReturned) {
  if (bytesReturned) *bytesReturned = 0;
  return kHidFailure;
}

std::uint8_t AbsentDevice::SetOutputReport_Interrupt(const std::uint8_t*, std::uint32_t) {
  return kHidFailure;
}

}  // namespace retaillink::platform

// The clock seam: every pacing sleep of the library goes through it.
#pragma once

#include <cstdint>

namespace retaillink::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual void Sleep(std::uint32_t milliseconds) = 0;
};

// Waits for real.
class RealClock final : public Clock {
 public:
  void Sleep(std::uint32_t milliseconds) override;
};

// Never waits; the sleeps are only seen in the trace.
class VirtualClock final : public Clock {
 public:
  void Sleep(std::uint32_t) override {}
};

}  // namespace retaillink::platform

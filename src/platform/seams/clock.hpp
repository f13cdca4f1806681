// The clock seam: every pacing sleep of the library goes through it.
#pragma once

#include <cstdint>

namespace retaillink::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual void Sleep(std::uint32_t milliseconds) = 0;
};

}  // namespace retaillink::platform

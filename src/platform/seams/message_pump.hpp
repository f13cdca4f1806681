// The message pump seam: the points where a long operation lets the host's
// thread dispatch its messages (on Windows the thread's message queue is
// drained; elsewhere a progress hook of the caller may run).
#pragma once

namespace retaillink::platform {

class MessagePump {
 public:
  virtual ~MessagePump() = default;
  virtual void PumpMessages() = 0;
};

}  // namespace retaillink::platform

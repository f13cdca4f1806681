// The message pump seam: the points where a long operation lets the host's
// thread dispatch its messages (on Windows the thread's message queue is
// drained; elsewhere a progress hook of the caller may run).
#pragma once

#include <functional>
#include <memory>

namespace retaillink::platform {

class MessagePump {
 public:
  virtual ~MessagePump() = default;
  virtual void PumpMessages() = 0;
};

// The platform's own pump. On Linux there is no queue: the hook, when set,
// is called at every pump point.
std::unique_ptr<MessagePump> MakeNativeMessagePump(std::function<void()> hook = {});

}  // namespace retaillink::platform

// Sleeping and the pump point on POSIX systems. There is no message queue:
// a pump point calls the caller's hook, when there is one.
#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/native/native_backends.hpp"

namespace retaillink::platform {
namespace {

class HookPump final : public MessagePump {
 public:
  explicit HookPump(std::function<void()> hook) : hook_(std::move(hook)) {}
  void PumpMessages() override {
    if (hook_) hook_();
  }

 private:
  std::function<void()> hook_;
};

}  // namespace

void RealClock::Sleep(std::uint32_t milliseconds) {
  // sleep_for and sleep_until run on the steady clock and never return
  // early.
  if (!cutShort_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!cutShort_()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return;
    std::this_thread::sleep_until(std::min(end, now + std::chrono::milliseconds(kCutShortCheckMs)));
  }
}

std::unique_ptr<MessagePump> MakeNativeMessagePump(std::function<void()> hook) {
  return std::make_unique<HookPump>(std::move(hook));
}

}  // namespace retaillink::platform

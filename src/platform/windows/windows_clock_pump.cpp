// Sleeping and the message pump on Windows: a pump point drains the calling
// thread's message queue, so the host's windows stay responsive during a
// long call.
#include <windows.h>

#include "platform/native/native_backends.hpp"

namespace retaillink::platform {
namespace {

class ThreadQueuePump final : public MessagePump {
 public:
  explicit ThreadQueuePump(std::function<void()> hook) : hook_(std::move(hook)) {}

  void PumpMessages() override {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The host's own message loop must still see its quit request:
        // put it back and leave the rest of the queue to that loop.
        ::PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    if (hook_) hook_();
  }

 private:
  std::function<void()> hook_;
};

}  // namespace

void RealClock::Sleep(std::uint32_t milliseconds) {
  // Sleep may end up to one timer tick early; the pacing the device needs is
  // a minimum, so the rest is waited out against the performance counter.
  LARGE_INTEGER frequency{}, start{}, now{};
  if (!::QueryPerformanceFrequency(&frequency) || !::QueryPerformanceCounter(&start)) {
    ::Sleep(milliseconds);
    return;
  }
  const long long goal = static_cast<long long>(milliseconds) * frequency.QuadPart / 1000;
  DWORD ask = milliseconds;
  for (;;) {
    if (cutShort_) {
      if (cutShort_()) return;
      ask = ask < kCutShortCheckMs ? ask : kCutShortCheckMs;
    }
    ::Sleep(ask);
    ::QueryPerformanceCounter(&now);
    const long long left = goal - (now.QuadPart - start.QuadPart);
    if (left <= 0) return;
    ask = static_cast<DWORD>(left * 1000 / frequency.QuadPart + 1);
  }
}

std::unique_ptr<MessagePump> MakeNativeMessagePump(std::function<void()> hook) {
  return std::make_unique<ThreadQueuePump>(std::move(hook));
}

}  // namespace retaillink::platform

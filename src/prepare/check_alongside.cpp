#include "prepare/check_alongside.hpp"

namespace retaillink::prepare {

CheckAlongside::CheckAlongside(Check check) : check_(std::move(check)) {
  try {
    thread_ = std::thread([this] { check_(stop_, refused_); });
    started_ = true;
  } catch (...) {
    // No thread: the caller checks on its own thread.
  }
}

CheckAlongside::~CheckAlongside() {
  stop_.store(true, std::memory_order_release);
  if (thread_.joinable()) thread_.join();
}

void CheckAlongside::Finish() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace retaillink::prepare

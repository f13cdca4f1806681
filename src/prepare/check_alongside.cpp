#include "prepare/check_alongside.hpp"

#include <utility>

namespace retaillink::prepare {

CheckAlongside::CheckAlongside(Check check) : check_(std::move(check)) {
  try {
    thread_ = std::thread([this] {
      try {
        check_(stop_, refused_);
      } catch (...) {
        thrown_ = std::current_exception();
        refused_.store(true, std::memory_order_release);
      }
    });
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
  if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
}

}  // namespace retaillink::prepare

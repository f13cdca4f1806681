#include "prepare/check_alongside.hpp"

#include <utility>

namespace retaillink::prepare {

CheckAlongside::CheckAlongside(platform::Workers& workers, Check check) : check_(std::move(check)) {
  // Where the workers have no thread, Started() says so and the caller
  // checks in each read instead.
  job_ = workers.Beside([this] {
    try {
      check_(stop_, refused_);
    } catch (...) {
      thrown_ = std::current_exception();
      refused_.store(true, std::memory_order_release);
    }
  });
  started_ = job_.Running();
}

CheckAlongside::~CheckAlongside() {
  stop_.store(true, std::memory_order_release);
  job_ = platform::Job();  // waits for it
}

void CheckAlongside::Finish() {
  job_.Join();
  if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
}

}  // namespace retaillink::prepare

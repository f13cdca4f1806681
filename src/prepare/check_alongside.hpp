// A check that runs beside the reading it checks, as a job of the workers:
// it reads the file itself while the import reads it, so the check takes
// no time of the import's thread, and the import asks after each read
// whether the check has refused (a flag, no lock). The file is the same
// for both as long as its size, its time of writing and its identity stay
// as they were, which the reading compares at its start and its end.
#pragma once

#include <atomic>
#include <exception>
#include <functional>

#include "platform/seams/workers.hpp"

namespace retaillink::prepare {

class CheckAlongside {
 public:
  // The check: it runs until it is done, or refuses, or `stop` is set; it
  // sets `refused` as soon as it refuses.
  using Check = std::function<void(const std::atomic<bool>& stop, std::atomic<bool>& refused)>;

  // Starts the check as a job of the workers; Started() is false where they
  // have no thread for it (the inline workers never have one).
  CheckAlongside(platform::Workers& workers, Check check);
  // Stops the check where it is (a reading that ended early) and waits for it.
  ~CheckAlongside();
  CheckAlongside(const CheckAlongside&) = delete;
  CheckAlongside& operator=(const CheckAlongside&) = delete;

  bool Started() const { return started_; }
  bool Refused() const { return refused_.load(std::memory_order_acquire); }
  // Waits until the check is done (or refused). Its results may be read
  // after it. What the check threw (memory that ran out) is thrown here, on
  // the reading's thread, as if the reading had thrown it.
  void Finish();

 private:
  Check check_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> refused_{false};
  bool started_ = false;
  std::exception_ptr thrown_;
  platform::Job job_;  // last: it ends before what it works on goes
};

}  // namespace retaillink::prepare

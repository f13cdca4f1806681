// Every thread of the library is started here, as the job of a Workers
// object, and joined by that job.
#include "platform/native/workers.hpp"

#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace retaillink::platform {
namespace {

class ThreadWork final : public RunningWork {
 public:
  explicit ThreadWork(const std::function<void()>& work)
      : thread_([this, work] {
          try {
            work();
          } catch (...) {
            thrown_ = std::current_exception();
          }
        }) {}
  ~ThreadWork() override { Wait(); }
  ThreadWork(const ThreadWork&) = delete;
  ThreadWork& operator=(const ThreadWork&) = delete;

  // The thread sets thrown_ before it ends; join orders that before the
  // read here.
  std::exception_ptr Wait() noexcept override {
    if (thread_.joinable()) thread_.join();
    return thrown_;
  }

 private:
  std::exception_ptr thrown_;
  std::thread thread_;  // last: it starts once thrown_ exists
};

}  // namespace

Job ThreadWorkers::Beside(const std::function<void()>& work) {
  try {
    return Job(std::make_unique<ThreadWork>(work));
  } catch (const std::system_error&) {
    // The system has no thread for it.
  } catch (const std::bad_alloc&) {
    // No room for the work's state.
  }
  return Job();
}

}  // namespace retaillink::platform

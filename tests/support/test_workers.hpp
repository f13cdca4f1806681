// Workers for the tests: the thread workers with thresholds that send
// every job of an import beside the caller however small its files and its
// index (so the threaded paths run in every test that uses them, and under
// ThreadSanitizer); the inline workers, which start no thread; and a
// decorator that counts the jobs that went beside the caller.
#pragma once

#include <atomic>
#include <functional>

#include "platform/native/workers.hpp"

namespace retaillink::testing {

// Every file read ahead and written behind from its first byte, every index
// sorted by a job, and in halves once it has two entries.
inline platform::ImportConcurrency EagerConcurrency() {
  platform::ImportConcurrency eager;
  eager.pipelineBytes = 0;
  eager.sortAsideEntries = 1;
  eager.sortHalvesEntries = 2;
  return eager;
}

inline platform::Workers& EagerWorkers() {
  static platform::ThreadWorkers workers(EagerConcurrency());
  return workers;
}

// The thread workers as the library has them.
inline platform::Workers& LibraryWorkers() {
  static platform::ThreadWorkers workers;
  return workers;
}

inline platform::Workers& InlineWorkers() {
  static platform::InlineWorkers workers;
  return workers;
}

// Hands every job to the workers behind it and counts those that went
// beside the caller.
class CountingWorkers final : public platform::Workers {
 public:
  explicit CountingWorkers(platform::Workers& inner) : inner_(inner) {}
  platform::Job Beside(const std::function<void()>& work) override {
    platform::Job job = inner_.Beside(work);
    if (job.Running()) ++started;
    return job;
  }
  const platform::ImportConcurrency& Policy() const override { return inner_.Policy(); }

  std::atomic<int> started{0};

 private:
  platform::Workers& inner_;
};

}  // namespace retaillink::testing

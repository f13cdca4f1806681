// The workers seam: every thread of the library starts through it. An
// import hands work to its workers as a job: on the thread workers the job
// runs beside the caller on a thread of its own; on the inline workers
// there is no thread, and the library runs on the caller's thread alone
// (RETAILLINK_THREADS=1). Either way the owner of a job joins it before it
// ends, so that no work outlives what it works on, and Join hands on what
// the work threw.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "platform/seams/import_concurrency.hpp"

namespace retaillink::platform {

// Work that runs beside the caller, as the thread workers start it.
class RunningWork {
 public:
  virtual ~RunningWork() = default;
  // Returns once the work has ended: what it threw, or null.
  virtual std::exception_ptr Wait() noexcept = 0;
};

// One piece of work, running beside the caller or done. A job that goes
// unjoined waits for its work when it is destroyed or replaced (what the
// work threw is then dropped: the owner is ending, often by an exception of
// its own).
class Job {
 public:
  // No work.
  Job() = default;
  explicit Job(std::unique_ptr<RunningWork> running) noexcept : running_(std::move(running)) {}
  ~Job() { Wait(); }
  Job(Job&& other) noexcept
      : running_(std::move(other.running_)), thrown_(std::exchange(other.thrown_, nullptr)) {}
  Job& operator=(Job&& other) noexcept {
    if (this != &other) {
      Wait();
      running_ = std::move(other.running_);
      thrown_ = std::exchange(other.thrown_, nullptr);
    }
    return *this;
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  // Runs the work here and now; the job holds what it threw.
  static Job RunHere(const std::function<void()>& work) noexcept {
    Job job;
    try {
      work();
    } catch (...) {
      job.thrown_ = std::current_exception();
    }
    return job;
  }

  // Whether the work runs beside the caller (until the job is joined).
  bool Running() const { return running_ != nullptr; }
  // Whether the job holds work that has not been joined.
  bool Pending() const { return running_ != nullptr || thrown_ != nullptr; }

  // Waits for the work and throws what it threw. The job is empty then.
  void Join() {
    Wait();
    if (std::exception_ptr thrown = std::exchange(thrown_, nullptr)) std::rethrow_exception(thrown);
  }

 private:
  void Wait() noexcept {
    if (!running_) return;
    thrown_ = running_->Wait();
    running_.reset();
  }

  std::unique_ptr<RunningWork> running_;
  std::exception_ptr thrown_;
};

class Workers {
 public:
  virtual ~Workers() = default;

  // Starts the work on a thread of its own. A job that is not Running when
  // no thread can be had (the inline workers never have one; the system may
  // refuse one): the work has not run, and the caller does without (reads
  // the file itself, closes the descriptor itself).
  virtual Job Beside(const std::function<void()>& work) = 0;

  // Runs the work as a job: beside the caller where a thread can be had,
  // else here, before Run returns.
  Job Run(const std::function<void()>& work) {
    Job job = Beside(work);
    if (job.Running()) return job;
    return Job::RunHere(work);
  }

  // When an import's work goes beside the caller.
  virtual const ImportConcurrency& Policy() const = 0;
};

}  // namespace retaillink::platform

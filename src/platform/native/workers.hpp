// The two kinds of workers: on threads, and on the caller's thread alone.
// workers.cpp is the one place where the library starts a thread.
#pragma once

#include <functional>

#include "platform/seams/workers.hpp"

namespace retaillink::platform {

// Each job on a thread of its own, started when the job is and joined when
// it is.
class ThreadWorkers final : public Workers {
 public:
  explicit ThreadWorkers(const ImportConcurrency& policy = {}) : policy_(policy) {}
  Job Beside(const std::function<void()>& work) override;
  const ImportConcurrency& Policy() const override { return policy_; }

 private:
  ImportConcurrency policy_;
};

// No thread at all: nothing goes beside the caller, and every job runs
// where it is asked for.
class InlineWorkers final : public Workers {
 public:
  Job Beside(const std::function<void()>&) override { return Job(); }
  const ImportConcurrency& Policy() const override { return policy_; }

 private:
  ImportConcurrency policy_;
};

}  // namespace retaillink::platform

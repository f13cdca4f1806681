// A progress bar on standard error, drawn only when it is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace retaillink::tool {

class ProgressBar {
 public:
  ProgressBar();
  // Starts a bar for a task of total bytes.
  void Begin(std::string label, std::uint64_t total);
  void SetTotal(std::uint64_t total) { total_ = total; }
  void Update(std::uint64_t done);
  // Redraws now (called at the library's pump points as well).
  void Redraw();
  void End();
  bool Visible() const { return enabled_; }

 private:
  bool enabled_;
  bool active_ = false;
  std::string label_;
  std::uint64_t total_ = 0;
  std::uint64_t done_ = 0;
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace retaillink::tool

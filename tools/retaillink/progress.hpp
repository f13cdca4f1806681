// A progress bar on standard error, drawn only when it is a terminal, and
// redrawn at most ten times a second whatever the pace of the updates: a
// goods import reaches a pump point every 500 entries and reads its file in
// 4096-byte chunks, thousands of times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace retaillink::tool {

class ProgressBar {
 public:
  using Clock = std::chrono::steady_clock;
  // The least time between two redraws of one bar.
  static constexpr std::chrono::milliseconds kRedrawInterval{100};

  // Draws on standard error when it is a terminal, with the steady clock.
  ProgressBar();
  // Draws on out when enabled; now() gives the time (tests give their own).
  ProgressBar(bool enabled, std::FILE* out, std::function<Clock::time_point()> now);

  // Starts a bar for a task of total bytes, and draws it.
  void Begin(std::string label, std::uint64_t total);
  void SetTotal(std::uint64_t total) { total_ = total; }
  // Records progress; redraws when the last redraw is old enough.
  void Update(std::uint64_t done);
  // The library's pump points: the bar is redrawn when it is due.
  void Tick();
  // Draws the bar complete and ends its line.
  void End();

  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool Visible() const { return enabled_; }
  // Redraws since construction (what reached the terminal).
  std::uint64_t Redraws() const { return redraws_; }

 private:
  void RedrawIfDue();
  void Draw();

  bool enabled_;
  std::FILE* out_;
  std::function<Clock::time_point()> now_;
  bool active_ = false;
  std::string label_;
  std::uint64_t total_ = 0;
  std::uint64_t done_ = 0;
  std::string drawn_;  // the line as last drawn
  Clock::time_point lastDraw_{};
  std::uint64_t redraws_ = 0;
};

}  // namespace retaillink::tool

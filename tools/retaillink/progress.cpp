#include "progress.hpp"

#include <unistd.h>

namespace retaillink::tool {
namespace {

// A label too long for its place keeps its first word and its end, where
// the file's name is: "sending ...name/goods.txtG".
std::string Shortened(const std::string& label) {
  constexpr std::size_t kWidth = 26;
  if (label.size() <= kWidth) return label;
  const std::size_t space = label.find(' ');
  const std::string head = (space < kWidth / 2 ? label.substr(0, space + 1) : "") + "...";
  return head + label.substr(label.size() - (kWidth - head.size()));
}

}  // namespace

ProgressBar::ProgressBar()
    : ProgressBar(::isatty(STDERR_FILENO) == 1, stderr, [] { return Clock::now(); }) {}

ProgressBar::ProgressBar(bool enabled, std::FILE* out, std::function<Clock::time_point()> now)
    : enabled_(enabled), out_(out), now_(std::move(now)) {}

void ProgressBar::Begin(std::string label, std::uint64_t total) {
  if (active_) End();
  label_ = std::move(label);
  total_ = total;
  done_ = 0;
  active_ = true;
  // Forgets the line of the bar before, so the first line of this one is written even if it reads
  // the same.
  drawn_.clear();
  Draw();
}

void ProgressBar::Update(std::uint64_t done) {
  done_ = done;
  RedrawIfDue();
}

void ProgressBar::Tick() { RedrawIfDue(); }

void ProgressBar::RedrawIfDue() {
  if (!enabled_ || !active_) return;
  if (now_() - lastDraw_ < kRedrawInterval) return;
  Draw();
}

void ProgressBar::Draw() {
  if (!enabled_ || !active_) return;
  lastDraw_ = now_();
  constexpr int kWidth = 30;
  // Progress beyond the total is cut to the total, which keeps filled within the bar's width. 1024
  // of 4096 bytes give 0.25, so 7 marks of 30 and 25%. A total of 0 counts as complete and avoids
  // a division by zero.
  const std::uint64_t done = total_ && done_ > total_ ? total_ : done_;
  const double fraction = total_ ? static_cast<double>(done) / static_cast<double>(total_) : 1.0;
  const int filled = static_cast<int>(fraction * kWidth);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kWidth, '.');
  char line[160];
  std::snprintf(line, sizeof line, "\r%-26s [%s] %3d%% %llu/%llu bytes", Shortened(label_).c_str(),
                bar.c_str(), static_cast<int>(fraction * 100),
                static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_));
  // Nothing changed since the last redraw: nothing to send to the terminal.
  if (line == drawn_) return;
  drawn_ = line;
  ++redraws_;
  std::fputs(line, out_);
  std::fflush(out_);
}

void ProgressBar::End() {
  if (!active_) return;
  // Calls Draw directly, past the interval check, so the last state is shown however recent the
  // redraw before it was.
  done_ = total_;
  Draw();
  if (enabled_) {
    std::fputc('\n', out_);
    std::fflush(out_);
  }
  active_ = false;
}

}  // namespace retaillink::tool

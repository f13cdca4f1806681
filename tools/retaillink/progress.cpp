#include "progress.hpp"

#include <unistd.h>

#include <cstdio>

namespace retaillink::tool {

ProgressBar::ProgressBar() : enabled_(::isatty(STDERR_FILENO) == 1) {}

void ProgressBar::Begin(std::string label, std::uint64_t total) {
  if (active_) End();
  label_ = std::move(label);
  total_ = total;
  done_ = 0;
  active_ = true;
  lastDraw_ = {};
  Redraw();
}

void ProgressBar::Update(std::uint64_t done) {
  done_ = done;
  // Redrawing on every 4096-byte chunk would flood a slow terminal.
  const auto now = std::chrono::steady_clock::now();
  if (done_ < total_ && now - lastDraw_ < std::chrono::milliseconds(50)) return;
  Redraw();
}

void ProgressBar::Redraw() {
  if (!enabled_ || !active_) return;
  lastDraw_ = std::chrono::steady_clock::now();
  constexpr int kWidth = 30;
  const double fraction = total_ ? static_cast<double>(done_) / static_cast<double>(total_) : 1.0;
  const int filled = static_cast<int>(fraction * kWidth);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kWidth, '.');
  std::fprintf(stderr, "\r%-24.24s [%s] %3d%% %llu/%llu bytes", label_.c_str(), bar.c_str(),
               static_cast<int>(fraction * 100), static_cast<unsigned long long>(done_),
               static_cast<unsigned long long>(total_));
  std::fflush(stderr);
}

void ProgressBar::End() {
  if (!active_) return;
  done_ = total_;
  Redraw();
  if (enabled_) std::fputc('\n', stderr);
  active_ = false;
}

}  // namespace retaillink::tool

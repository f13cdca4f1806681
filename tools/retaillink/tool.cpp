#include "tool.hpp"

#include <charconv>

namespace retaillink::tool {
namespace {

class WatchedInput final : public platform::InputFile {
 public:
  WatchedInput(std::unique_ptr<platform::InputFile> inner, WatchedFiles::Reads& reads,
               const platform::NativePath& path, const WatchedFiles& owner)
      : inner_(std::move(inner)), reads_(reads), path_(path), owner_(owner) {}

  bool Size(std::uint64_t& size) override {
    const bool ok = inner_->Size(size);
    if (ok) reads_.size = size;
    return ok;
  }
  bool Read(std::span<std::uint8_t> into, std::size_t& got) override {
    const bool ok = inner_->Read(into, got);
    reads_.bytesRead += got;
    if (owner_.onRead) owner_.onRead(path_, reads_.bytesRead, reads_.size);
    return ok;
  }

 private:
  std::unique_ptr<platform::InputFile> inner_;
  WatchedFiles::Reads& reads_;
  platform::NativePath path_;
  const WatchedFiles& owner_;
};

}  // namespace

std::unique_ptr<platform::InputFile> WatchedFiles::OpenForReading(
    const platform::NativePath& path) {
  auto file = inner_.OpenForReading(path);
  if (!file) return file;
  Reads& reads = reads_[path];
  reads.bytesRead = 0;
  reads.size = 0;
  ++reads.openings;
  return std::make_unique<WatchedInput>(std::move(file), reads, path, *this);
}

void Tool::Build() {
  if (environment_) return;
  platform::LinkSettings settings = platform::SettingsFromEnvironment();
  if (deviceGiven) settings.device = device;
  if (traceGiven) settings.trace = trace;
  environment_ = std::make_unique<platform::LinkEnvironment>(settings, [this] { progress_.Redraw(); });
  files_ = std::make_unique<WatchedFiles>(environment_->Files());
}

link::LinkServices Tool::Link() {
  Build();
  return link::LinkServices{environment_->Device(), environment_->Sleeper(), environment_->Pump(),
                            *files_};
}

WatchedFiles& Tool::Files() {
  Build();
  return *files_;
}

void Tool::Flush() {
  if (environment_) environment_->FlushTrace();
}

std::optional<std::int64_t> ParseNumber(const std::string& text) {
  std::int64_t value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  bool negative = false;
  if (begin != end && *begin == '-') {
    negative = true;
    ++begin;
  }
  int base = 10;
  if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
    base = 16;
    begin += 2;
  }
  const auto [ptr, ec] = std::from_chars(begin, end, value, base);
  if (ec != std::errc() || ptr != end || begin == end) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace retaillink::tool

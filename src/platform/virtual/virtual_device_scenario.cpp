// The virtual device plays its scenario: it reads the file when it changes,
// and runs the actions of the rules that fire.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

#include "platform/virtual/record_reports.hpp"
#include "platform/virtual/virtual_device.hpp"

namespace retaillink::platform {
namespace {

// A file up to this size is compared byte by byte at every event; a larger
// one by its size and the time it was written.
constexpr std::uintmax_t kComparedBytes = std::uintmax_t{64} * 1024;

enum class Slurp { kRead, kMissing, kFailed };

// The whole of a plain file of at most limit bytes; reason says why not.
Slurp ReadBounded(const std::string& path, std::uintmax_t limit, std::string& out,
                  std::string& reason) {
  out.clear();
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return Slurp::kMissing;
  if (ec) {
    reason = ec.message();
    return Slurp::kFailed;
  }
  if (status.type() != std::filesystem::file_type::regular) {
    reason = "it is no plain file";
    return Slurp::kFailed;
  }
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) {
    reason = ec.message();
    return Slurp::kFailed;
  }
  if (size > limit) {
    reason = "it holds " + std::to_string(size) + " bytes, more than the " + std::to_string(limit) +
             " it may have";
    return Slurp::kFailed;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    if (errno == ENOENT) return Slurp::kMissing;
    reason = std::generic_category().message(errno);
    return Slurp::kFailed;
  }
  // Never more than the limit, even when the file grows meanwhile.
  out.resize(static_cast<std::size_t>(limit) + 1);
  const std::size_t n = std::fread(out.data(), 1, out.size(), f);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  out.resize(n);
  if (failed) {
    reason = "a read failed";
    return Slurp::kFailed;
  }
  if (n > limit) {
    reason = "it grew beyond the " + std::to_string(limit) + " bytes it may have";
    return Slurp::kFailed;
  }
  return Slurp::kRead;
}

std::string HexLine(const std::vector<std::uint8_t>& report) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string line;
  for (const std::uint8_t b : report) {
    line += kDigits[b >> 4];
    line += kDigits[b & 0x0F];
  }
  return line + "\n";
}

struct FileFacts {
  std::uintmax_t size = 0;
  std::int64_t time = 0;  // when it was written
};

// False when nothing is at path.
bool FactsOf(const std::string& path, FileFacts& facts) {
#ifdef _WIN32
  struct _stat64 st;
  if (::_stat64(path.c_str(), &st) != 0) return errno != ENOENT;
  facts.size = static_cast<std::uintmax_t>(st.st_size);
  facts.time = static_cast<std::int64_t>(st.st_mtime);
#else
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno != ENOENT && errno != ENOTDIR;
  facts.size = static_cast<std::uintmax_t>(st.st_size);
  facts.time = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
  return true;
}

}  // namespace

bool VirtualDevice::RefreshScenario() {
  // Asked at every event, so it allocates nothing while there is no
  // scenario, or while a large one stays as it was.
  const std::string& path = scenarioPath_;
  FileFacts facts;
  const auto none = [this] {
    if (scenarioPresent_) play_.Stop();
    scenarioPresent_ = scenarioFault_ = scenarioReadFailed_ = false;
    scenarioText_.clear();
    return true;
  };
  if (!FactsOf(path, facts)) return none();
  const std::uintmax_t size = facts.size;
  const std::int64_t time = facts.time;
  // A removed state starts the scenario afresh.
  const auto unchanged = [this] {
    FileFacts state;
    if (!scenarioFault_ && !savedState_.empty() && !FactsOf(statePath_, state)) {
      play_.Restart();
      lastTaken_.clear();
      savedState_.clear();
      SaveScenarioState();
    }
    return !scenarioFault_;
  };
  // A large file is not read again while its size and time stay.
  if (scenarioPresent_ && size > kComparedBytes && size == scenarioSize_ && time == scenarioTime_)
    return unchanged();
  std::string text, reason;
  const Slurp read = ReadBounded(path, kMaxScenarioBytes, text, reason);
  if (read == Slurp::kMissing) return none();
  // The same text as before plays on (or stays at fault), and the same
  // file that could not be read is not reported again.
  if (scenarioPresent_ && read == Slurp::kRead && !scenarioReadFailed_ && text == scenarioText_)
    return unchanged();
  if (scenarioPresent_ && read == Slurp::kFailed && scenarioReadFailed_ && size == scenarioSize_ &&
      time == scenarioTime_)
    return false;
  scenarioPresent_ = true;
  scenarioReadFailed_ = read == Slurp::kFailed;
  scenarioSize_ = size;
  scenarioTime_ = time;
  scenarioText_ = read == Slurp::kRead ? std::move(text) : std::string();
  std::string fault;
  if (read == Slurp::kFailed) {
    fault = reason;
  } else {
    auto parsed = ParseScenario(scenarioText_);
    if (auto* error = std::get_if<ScenarioError>(&parsed)) {
      fault = error->Text();
    } else {
      play_.Start(std::move(std::get<Scenario>(parsed)));
      StartScenario();
    }
  }
  scenarioFault_ = !fault.empty();
  if (scenarioFault_) {
    play_.Stop();
    // One line for each text that cannot be read, not one for each event.
    AppendError("cannot read scenario: " + fault + "\n");
    return false;
  }
  return true;
}

ScenarioPlay::Sent VirtualDevice::KindOf(const std::uint8_t* report) const {
  if (report[0] == kCommandReportId) {
    const bool repeat = lastTaken_.size() == kReportSize &&
                        std::equal(lastTaken_.begin(), lastTaken_.end(), report);
    return repeat ? ScenarioPlay::Sent::kRepeat : ScenarioPlay::Sent::kCommand;
  }
  if (report[0] == kDataReportId) {
    // Four bytes while no announced file is received: a listener's
    // acknowledgement of a record.
    return !collecting_ && report[1] == 4 ? ScenarioPlay::Sent::kAck : ScenarioPlay::Sent::kData;
  }
  return ScenarioPlay::Sent::kOther;
}

void VirtualDevice::WaitForRead(std::uint64_t milliseconds) {
  if (readWait_ != nullptr) readWait_->Sleep(static_cast<std::uint32_t>(milliseconds));
  now_ += milliseconds;
  SaveScenarioState();
}

void VirtualDevice::Elapse(std::uint32_t milliseconds) {
  now_ += milliseconds;
  SaveScenarioState();
}

namespace {

// FNV-1a: names the scenario text a saved state belongs to.
std::uint64_t DigestOf(const std::string& text) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

void VirtualDevice::StartScenario() {
  scenarioTag_ = DigestOf(scenarioText_) ^ scenarioSize_;
  std::string saved, reason;
  // A state that does not belong to this text, or cannot be read, leaves
  // the scenario at its start.
  if (ReadBounded(statePath_, kComparedBytes, saved, reason) != Slurp::kRead ||
      !play_.Restore(saved, scenarioTag_, now_, lastTaken_))
    lastTaken_.clear();
  savedState_.clear();
  SaveScenarioState();
}

void VirtualDevice::SaveScenarioState() {
  if (!scenarioPresent_ || scenarioFault_) return;
  std::string state = play_.Save(scenarioTag_, now_, lastTaken_);
  if (state == savedState_) return;
  std::FILE* out = std::fopen(statePath_.c_str(), "wb");
  if (out == nullptr) {
    RecordFailure("scenario-state", errno);
  } else {
    const bool written = std::fwrite(state.data(), 1, state.size(), out) == state.size();
    const int error = errno;
    if (std::fclose(out) != 0 || !written) RecordFailure("scenario-state", written ? errno : error);
  }
  savedState_ = std::move(state);
}

void VirtualDevice::RunActions(const std::vector<const ScenarioAction*>& actions) {
  for (const ScenarioAction* action : actions) {
    switch (action->kind) {
      case ActionKind::kQueue:
      case ActionKind::kQueueFile: {
        std::vector<std::uint8_t> record = action->bytes;
        if (action->kind == ActionKind::kQueueFile) {
          std::string bytes, reason;
          const Slurp read =
              ReadBounded(FilePath(action->file.c_str()), kLongestRecord, bytes, reason);
          if (read != Slurp::kRead || bytes.empty()) {
            AppendError("cannot read " + action->file + " (scenario): " +
                        (read == Slurp::kMissing  ? std::string("there is no such file")
                         : read == Slurp::kFailed ? reason
                                                  : std::string("the record is empty")) +
                        "\n");
            break;
          }
          record.assign(bytes.begin(), bytes.end());
        }
        std::string lines;
        const auto length = InputReportLength().value_or(kMinInputReportLength);
        for (const auto& report : InputReportsOf(record, length)) lines += HexLine(report);
        QueueInputLines(lines);
        break;
      }
      case ActionKind::kInput: {
        // Zero-padded to the report length, as the record's reports are.
        std::vector<std::uint8_t> report = action->bytes;
        report.resize(std::max<std::size_t>(report.size(),
                                            InputReportLength().value_or(kMinInputReportLength)));
        QueueInputLines(HexLine(report));
        break;
      }
      case ActionKind::kInputFail: QueueInputLines("fail\n"); break;
      case ActionKind::kDetach:
        // Unplugged: the open handle is gone with it, and the device
        // forgets the file it was receiving (what it got stays).
        Close();
        EndCollection();
        play_.Apply(*action, now_);
        break;
      case ActionKind::kRefuse:
      case ActionKind::kStall:
      case ActionKind::kOpenStatus:
      case ActionKind::kEnd: play_.Apply(*action, now_); break;
    }
  }
  SaveScenarioState();
}

void VirtualDevice::QueueInputLines(const std::string& lines) {
  const std::string path = FilePath("input");
  std::string text = lines;
  // The input's last line must be ended before more lines follow it.
  if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
    if (std::fseek(in, -1, SEEK_END) == 0 && std::fgetc(in) != '\n') text.insert(0, "\n");
    std::fclose(in);
  }
  std::FILE* out = std::fopen(path.c_str(), "ab");
  if (out == nullptr) {
    RecordFailure("input", errno);
    return;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  const int error = errno;
  if (std::fclose(out) != 0 || !written) RecordFailure("input", written ? errno : error);
}

}  // namespace retaillink::platform

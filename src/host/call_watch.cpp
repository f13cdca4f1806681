#include "host/call_watch.hpp"

#include <algorithm>

#include "bytes/byte_words.hpp"
#include "link/device_link.hpp"

namespace retaillink::host {

std::uint64_t BlockReports(std::uint64_t bytes) {
  return (bytes + link::kMaxPayload - 1) / link::kMaxPayload;
}

std::uint64_t FileReports(std::uint32_t bytes) {
  return bytes / link::kFileChunk * BlockReports(link::kFileChunk) +
         BlockReports(bytes % link::kFileChunk);
}

std::uint64_t FileChunks(std::uint32_t bytes) {
  return (std::uint64_t{bytes} + link::kFileChunk - 1) / link::kFileChunk;
}

void CallWatch::Expect(std::uint64_t reports, std::uint64_t bytes) {
  reportsTotal_ += reports;
  bytesTotal_ += bytes;
}

WatchedFile& CallWatch::AddFile(WatchedFile file) {
  files_.push_back(std::move(file));
  return files_.back();
}

void CallWatch::ExpectFile(WatchedFile& file, bool announced, bool sent) {
  // An empty file is neither announced nor sent.
  if (file.size == 0) return;
  const std::uint64_t reports =
      (announced ? announcementReports_ : 0) + (sent ? FileReports(file.size) : 0);
  const std::uint64_t bytes = sent ? file.size : 0;
  file.sent.reports_total += reports;
  file.sent.bytes_total += bytes;
  Expect(reports, bytes);
}

void CallWatch::ReadsText(platform::NativePath path, std::string name, std::uint64_t size) {
  textPath_ = std::move(path);
  textName_ = std::move(name);
  textSize_ = size;
  reading_ = true;
}

void CallWatch::Counted() {
  if (!onDownload_ || downloading_) return;
  downloading_ = true;
  pacingKnown_ = true;
  onDownload_(*this);
}

void CallWatch::Opened(const platform::NativePath& path) {
  for (WatchedFile& file : files_) {
    if (file.path != path) continue;
    current_ = &file;
    file.reached = true;
    commandRun_ = 0;
    return;
  }
}

WatchedFile* CallWatch::DeviceFileOf(const platform::NativePath& partial) {
  for (WatchedFile& file : files_) {
    if (file.letter != 0 && partial.size() > file.path.size() &&
        partial.compare(0, file.path.size(), file.path) == 0)
      return &file;
  }
  return nullptr;
}

void CallWatch::Report(const std::uint8_t* report, std::uint32_t length, bool taken) {
  if (length == 0) return;
  const std::string* file = current_ ? &current_->name : nullptr;
  if (report[0] == link::kCommandReportId) {
    if (taken) {
      ++reports_;
      ++commandRun_;
      if (current_) ++current_->sent.reports;
    }
    Emit(RL_PHASE_ANNOUNCING, RL_UNIT_REPORTS, file, commandRun_, announcementReports_);
    return;
  }
  if (report[0] != link::kDataReportId || length < 2) return;
  commandRun_ = 0;
  const std::uint64_t payload = std::min<std::uint64_t>(report[1], link::kMaxPayload);
  if (taken) {
    ++reports_;
    bytes_ += payload;
    if (current_) {
      ++current_->sent.reports;
      current_->sent.bytes += payload;
    } else {
      blockTaken_ += payload;
    }
  }
  if (current_) {
    Emit(RL_PHASE_SENDING, RL_UNIT_BYTES, file, current_->sent.bytes, current_->size);
  } else {
    Emit(RL_PHASE_SENDING, RL_UNIT_BYTES, nullptr, blockTaken_, blockBytes_.value_or(0));
  }
}

namespace {

// The carriage returns among the bytes, eight at a time: a read of a goods
// list is counted while it is read, so the count must cost next to nothing.
std::uint64_t CarriageReturns(std::span<const std::uint8_t> data) {
  std::uint64_t n = 0;
  std::size_t i = 0;
  // One bit at the bottom of each byte that is a CR; the product sums the
  // eight bytes into the top one.
  for (; i + 8 <= data.size(); i += 8)
    n += ((bytes::BytesEqual(bytes::LoadWord(data.data() + i), 0x0D) >> 7) * bytes::Splat(1)) >> 56;
  return n + static_cast<std::uint64_t>(
                 std::count(data.begin() + static_cast<std::ptrdiff_t>(i), data.end(), 0x0D));
}

}  // namespace

void CallWatch::TextRead(std::span<const std::uint8_t> bytes) {
  textRead_ += bytes.size();
  lineEnds_ += CarriageReturns(bytes);
  Emit(RL_PHASE_READING, RL_UNIT_BYTES, &textName_, textRead_, textSize_);
}

void CallWatch::Written(WatchedFile& file, std::uint64_t bytes) {
  file.written += bytes;
  // While the text file is read, the reading is what goes on.
  if (!reading_) Emit(RL_PHASE_BUILDING, RL_UNIT_BYTES, &file.name, file.written, 0);
}

void CallWatch::PauseBegins(std::uint32_t ms) {
  Emit(RL_PHASE_PAUSING, RL_UNIT_MILLISECONDS, current_ ? &current_->name : nullptr, 0, ms);
}

void CallWatch::Paused(std::uint32_t done, std::uint32_t ms) {
  Emit(RL_PHASE_PAUSING, RL_UNIT_MILLISECONDS, current_ ? &current_->name : nullptr, done, ms);
}

void CallWatch::PauseEnds(std::uint32_t ms) { pacingDone_ += ms; }

void CallWatch::Listening(std::uint64_t calls, std::uint64_t tries) {
  Emit(RL_PHASE_LISTENING, RL_UNIT_TRIES, nullptr, calls, tries);
}

std::uint64_t CallWatch::PacingAhead() const {
  if (!pacingKnown_) return RL_PACING_UNKNOWN;
  return pacingPlanned_ > pacingDone_ ? pacingPlanned_ - pacingDone_ : 0;
}

void CallWatch::Emit(rl_phase phase, rl_unit unit, const std::string* file, std::uint64_t done,
                     std::uint64_t total) {
  if (events_ == nullptr || events_->progress == nullptr) return;
  std::uint64_t ahead = PacingAhead();
  // Within a pause, the part of it already slept is behind.
  if (phase == RL_PHASE_PAUSING && ahead != RL_PACING_UNKNOWN)
    ahead = ahead > done ? ahead - done : 0;
  lastPhase_ = phase;
  const rl_progress progress{phase,     unit, file ? file->c_str() : nullptr, done, total,
                             lineEnds_, ahead};
  if (events_->progress(&progress, events_->context) != 0) stopAsked_ = true;
}

rl_transfer CallWatch::Sent() const {
  rl_transfer sent{reports_, reportsTotal_, bytes_, bytesTotal_, 0};
  for (const WatchedFile& file : files_) {
    if (file.sent.reports > 0 && file.sent.reports < file.sent.reports_total) sent.partial = 1;
  }
  if (blockBytes_ && blockTaken_ > 0 && blockTaken_ < *blockBytes_) sent.partial = 1;
  return sent;
}

// ---- Words ------------------------------------------------------------------

namespace {

std::string Of(std::uint64_t part, std::uint64_t whole) {
  return std::to_string(part) + " of " + std::to_string(whole);
}

bool DataReports(link::SendKind kind) {
  return kind == link::SendKind::kBlock || kind == link::SendKind::kFile ||
         kind == link::SendKind::kAcknowledgement;
}

}  // namespace

std::string TakenWords(const link::Sending& s) {
  const std::string took = "the device took " + Of(s.reportsTaken, s.reports);
  switch (s.kind) {
    case link::SendKind::kCommand: return took + " command report";
    case link::SendKind::kAnnouncement: return took + " command reports that announce " + s.file;
    case link::SendKind::kUpload: return took + " command reports of the upload command";
    case link::SendKind::kAcknowledgement: return took + " acknowledgement";
    case link::SendKind::kBlock:
      return took + " reports of the block (" + Of(s.bytesTaken, s.bytes) + " bytes)";
    case link::SendKind::kFile:
      return took + " reports of " + s.file + " (" + Of(s.bytesTaken, s.bytes) + " bytes)";
  }
  return took + " reports";
}

std::string NotTakenWords(const std::string& device, const link::Sending& s) {
  return device + " did not take " + (DataReports(s.kind) ? "data" : "command") + " report " +
         Of(s.reportsTaken + 1, s.reports) +
         " (it is not open, was unplugged or does not read), and nothing more was sent: " +
         TakenWords(s);
}

std::string CancelWords(const CallWatch& watch, const std::string& between) {
  const link::Sending& s = watch.Current();
  if (s.end != link::SendEnd::kStopped) return "cancelled " + between;
  std::string what;
  switch (s.kind) {
    case link::SendKind::kAnnouncement: what = "while announcing " + s.file; break;
    case link::SendKind::kFile: what = "while sending " + s.file; break;
    case link::SendKind::kUpload: what = "while sending the upload command"; break;
    case link::SendKind::kBlock: what = "while sending the block"; break;
    default: what = "while sending"; break;
  }
  return "cancelled " + what + ", between two reports: " + TakenWords(s);
}

// ---- The decorators ---------------------------------------------------------

std::uint32_t WatchedDevice::GetNumHidDevices(std::uint16_t vendorId, std::uint16_t productId) {
  lastCount_ = inner_.GetNumHidDevices(vendorId, productId);
  lastOpenStatus_ = -1;
  if (slot_.call) slot_.call->Counted();
  return lastCount_;
}

std::uint8_t WatchedDevice::Open(std::uint32_t deviceIndex, std::uint16_t vendorId,
                                 std::uint16_t productId, std::uint16_t numInputBuffers) {
  lastOpenStatus_ = inner_.Open(deviceIndex, vendorId, productId, numInputBuffers);
  return lastOpenStatus_;
}

std::uint8_t WatchedDevice::SetOutputReport_Interrupt(const std::uint8_t* buffer,
                                                      std::uint32_t length) {
  const std::uint8_t status = inner_.SetOutputReport_Interrupt(buffer, length);
  if (slot_.call && buffer != nullptr)
    slot_.call->Report(buffer, length, status == platform::kHidSuccess);
  return status;
}

void PacingClock::Sleep(std::uint32_t milliseconds) {
  CallWatch* call = slot_.call;
  if (call == nullptr) {
    inner_->Sleep(milliseconds);
    return;
  }
  call->PauseBegins(milliseconds);
  for (std::uint32_t done = 0; done < milliseconds;) {
    // Asked to stop, the pause ends where it is when a stop point follows
    // it; the last pause of a call, after its last report, is slept whole.
    if (call->StopAsked() && call->ReportsAhead()) break;
    const std::uint32_t piece = std::min(kPieceMs, milliseconds - done);
    inner_->Sleep(piece);
    done += piece;
    call->Paused(done, milliseconds);
  }
  call->PauseEnds(milliseconds);
}

namespace {

// The import's text file: every piece read goes to the call's watch.
class WatchedInput final : public platform::InputFile {
 public:
  WatchedInput(std::unique_ptr<platform::InputFile> inner, WatchSlot& slot)
      : inner_(std::move(inner)), slot_(slot) {}
  ~WatchedInput() override {
    if (slot_.call) slot_.call->TextClosed();
  }
  bool Size(std::uint64_t& size) override { return inner_->Size(size); }
  bool Read(std::span<std::uint8_t> into, std::size_t& got) override {
    const bool ok = inner_->Read(into, got);
    if (slot_.call) slot_.call->TextRead(into.first(std::min(got, into.size())));
    return ok;
  }

 private:
  std::unique_ptr<platform::InputFile> inner_;
  WatchSlot& slot_;
};

// A device file the import writes: what is written goes to the watch;
// everything else is the file's below.
class WatchedOutput final : public platform::OutputFile {
 public:
  WatchedOutput(std::unique_ptr<platform::OutputFile> inner, WatchSlot& slot, WatchedFile& file)
      : inner_(std::move(inner)), slot_(slot), file_(file) {}
  bool Write(std::span<const std::uint8_t> bytes) override {
    const bool ok = inner_->Write(bytes);
    if (ok && slot_.call) slot_.call->Written(file_, bytes.size());
    return ok;
  }
  bool Sync() override { return inner_->Sync(); }
  bool Close() override { return inner_->Close(); }
  std::error_code Error() const override { return inner_->Error(); }
  // The file below holds what it created: it alone renames and removes it.
  bool RenameTo(platform::FileSystem& files, const platform::NativePath& from,
                const platform::NativePath& to) override {
    return inner_->RenameTo(files, from, to);
  }
  bool RemoveFrom(platform::FileSystem& files, const platform::NativePath& path) override {
    return inner_->RemoveFrom(files, path);
  }

 private:
  std::unique_ptr<platform::OutputFile> inner_;
  WatchSlot& slot_;
  WatchedFile& file_;
};

}  // namespace

std::unique_ptr<platform::InputFile> WatchedFiles::OpenForReading(
    const platform::NativePath& path) {
  std::unique_ptr<platform::InputFile> file = inner_.OpenForReading(path);
  CallWatch* call = slot_.call;
  if (!file || call == nullptr) return file;
  if (call->IsText(path)) return std::make_unique<WatchedInput>(std::move(file), slot_);
  call->Opened(path);
  return file;
}

std::unique_ptr<platform::OutputFile> WatchedFiles::CreateNew(const platform::NativePath& path) {
  std::unique_ptr<platform::OutputFile> file = inner_.CreateNew(path);
  CallWatch* call = slot_.call;
  if (!file || call == nullptr) return file;
  if (WatchedFile* device = call->DeviceFileOf(path))
    return std::make_unique<WatchedOutput>(std::move(file), slot_, *device);
  return file;
}

}  // namespace retaillink::host

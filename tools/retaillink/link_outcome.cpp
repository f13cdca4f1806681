/*
 * Notes a stop signal or a time-out while the tool talks to the device, and puts into words how
 * far a sending got. The signal handler only stores a number; ToolWatch finds it when asked
 * whether to stop and keeps the cause. As sendings end, the watch files them by path, and the word
 * functions build their messages from those counts.
 */
#include "link_outcome.hpp"

#include <atomic>

namespace retaillink::tool {
namespace {

// Written by the signal handler, read by the tool's thread: a lock-free
// atomic is async-signal-safe.
std::atomic<int> g_stopSignal{0};
// Fails the build where the atomic would need a lock, which a signal handler must not take.
static_assert(std::atomic<int>::is_always_lock_free);

// Relaxed order is enough, as the number is all that passes between handler and reader. 0 means no
// signal; a stored number is not cleared again, so later questions also get a stop.
extern "C" void NoteStop(int signal) { g_stopSignal.store(signal, std::memory_order_relaxed); }

void Catch(int signal, struct sigaction& previous) {
  struct sigaction action {};
  action.sa_handler = NoteStop;
  sigemptyset(&action.sa_mask);
  // The first signal is noted and the handler goes: the next one ends the
  // process. Reads and writes go on after the handler.
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_RESTART);
  // The reset works for each signal by itself: after one SIGINT the first SIGTERM is still noted,
  // and its number replaces the earlier one.
  sigaction(signal, &action, &previous);
}

std::string Of(std::uint64_t part, std::uint64_t whole) {
  return std::to_string(part) + " of " + std::to_string(whole);
}

}  // namespace

int StopSignal() { return g_stopSignal.load(std::memory_order_relaxed); }

StopOnSignals::StopOnSignals() {
  Catch(SIGINT, previousInt_);
  Catch(SIGTERM, previousTerm_);
}

// Puts back the actions found at construction, whether or not a signal has already reset the
// handler.
StopOnSignals::~StopOnSignals() {
  sigaction(SIGINT, &previousInt_, nullptr);
  sigaction(SIGTERM, &previousTerm_, nullptr);
}

// The signal is looked at first, so when both have come the stop is put down to the signal.
// Without a deadline only a signal can stop.
bool ToolWatch::StopRequested() {
  if (const int signal = StopSignal(); signal != 0) {
    cause_ = Cause::kSignal;
    signal_ = signal;
    return true;
  }
  if (deadline_ && Clock::now() >= *deadline_) {
    cause_ = Cause::kDeadline;
    return true;
  }
  return false;
}

// Only announcements and files are kept by path; sending the same file again replaces its earlier
// record.
void ToolWatch::Ended(const link::Sending& sending) {
  if (sending.kind == link::SendKind::kAnnouncement) files_[sending.file].announced = sending;
  if (sending.kind == link::SendKind::kFile) files_[sending.file].sent = sending;
}

// Looks up without adding an entry; null means that no announcement or transfer of this path has
// ended.
const ToolWatch::FileOutcome* ToolWatch::File(const std::string& path) const {
  const auto it = files_.find(path);
  return it == files_.end() ? nullptr : &it->second;
}

std::string TakenWords(const link::Sending& s) {
  const std::string took = "the device took " + Of(s.reportsTaken, s.reports);
  switch (s.kind) {
    case link::SendKind::kCommand: return took + " command report";
    case link::SendKind::kAnnouncement: return took + " command reports that announce " + s.file;
    case link::SendKind::kUpload: return took + " command reports of the upload command";
    case link::SendKind::kAcknowledgement: return took + " acknowledgement";
    case link::SendKind::kBlock:
      return took + " reports of the block (" + Of(s.bytesTaken, s.bytes) + " bytes)";
    case link::SendKind::kFile: {
      std::string words =
          took + " reports of " + s.file + " (" + Of(s.bytesTaken, s.bytes) + " bytes)";
      // Neither 0 bytes nor all of them leave a partial file: 512 of 2048 does.
      if (s.bytesTaken > 0 && s.bytesTaken < s.bytes) words += ": it holds a partial file";
      return words;
    }
  }
  return took + " reports";
}

std::string NotTakenWords(const link::Sending& s) {
  const bool data = s.kind == link::SendKind::kBlock || s.kind == link::SendKind::kFile ||
                    s.kind == link::SendKind::kAcknowledgement;
  // The refused report is the one after those taken: with 4 of 10 taken, it is report 5 of 10.
  return std::string("the device did not take ") + (data ? "data" : "command") + " report " +
         Of(s.reportsTaken + 1, s.reports) +
         " (it is not open, was unplugged or does not read), and nothing more was sent: " +
         TakenWords(s);
}

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "signal " + std::to_string(signal);
  }
}

// The shell's convention: SIGINT (2) gives 130, SIGTERM (15) gives 143.
int StopExitCode(int signal) { return 128 + signal; }

std::string StopWords(const ToolWatch& watch, const std::string& between) {
  const std::string by = watch.StopCause() == ToolWatch::Cause::kDeadline
                             ? "stopped at the time-out"
                             : "stopped by " + SignalName(watch.Signal());
  const link::Sending& s = watch.Current();
  // The last sending was not cut short, so the stop fell outside one and only the caller can say
  // where.
  if (s.end != link::SendEnd::kStopped) return by + " " + between;
  std::string what;
  switch (s.kind) {
    case link::SendKind::kAnnouncement: what = "while announcing " + s.file; break;
    case link::SendKind::kFile: what = "while sending " + s.file; break;
    case link::SendKind::kUpload: what = "while sending the upload command"; break;
    case link::SendKind::kBlock: what = "while sending the block"; break;
    default: what = "while sending"; break;
  }
  return by + " " + what + ", between two reports: " + TakenWords(s);
}

}  // namespace retaillink::tool

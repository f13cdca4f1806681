#include "link_outcome.hpp"

#include <atomic>

namespace retaillink::tool {
namespace {

// Written by the signal handler, read by the tool's thread: a lock-free
// atomic is async-signal-safe.
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void NoteStop(int signal) { g_stopSignal.store(signal, std::memory_order_relaxed); }

void Catch(int signal, struct sigaction& previous) {
  struct sigaction action {};
  action.sa_handler = NoteStop;
  sigemptyset(&action.sa_mask);
  // The first signal is noted and the handler goes: the next one ends the
  // process. Reads and writes go on after the handler.
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_RESTART);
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

StopOnSignals::~StopOnSignals() {
  sigaction(SIGINT, &previousInt_, nullptr);
  sigaction(SIGTERM, &previousTerm_, nullptr);
}

std::string TakenWords(const SentPart& p) {
  const std::string took = "the device took " + Of(p.reportsTaken, p.reports);
  if (p.kind == SentPart::Kind::kAnnouncement)
    return took + " command reports that announce " + p.file;
  if (p.kind == SentPart::Kind::kUpload) return took + " command reports of the upload command";
  const bool partial = p.bytesTaken > 0 && p.bytesTaken < p.bytes;
  return took + " reports of " + p.file + " (" + Of(p.bytesTaken, p.bytes) + " bytes)" +
         (partial ? ": it holds a partial file" : "");
}

std::string NotTakenWords(const SentPart& p) {
  return std::string("the device did not take ") +
         (p.kind == SentPart::Kind::kFile ? "data" : "command") + " report " +
         Of(p.reportsTaken + 1, p.reports) +
         " (it is not open, was unplugged or does not read), and nothing more was sent: " +
         TakenWords(p);
}

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "signal " + std::to_string(signal);
  }
}

int StopExitCode(int signal) { return 128 + signal; }

}  // namespace retaillink::tool

// How far the link got, in the tool's words: the reports and bytes the
// device took of how many, for the file that stopped; and the stop that
// SIGINT or SIGTERM (Ctrl-C, a service manager) or a listen's deadline asks
// of the library, which ends the running function between two reports.
#pragma once

#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <string>

#include "link/device_link.hpp"

namespace retaillink::tool {

// The signal that asked the tool to stop (SIGINT or SIGTERM), 0 when none
// did.
int StopSignal();

// Catches SIGINT and SIGTERM while it lives. The first one only notes the
// request: the library stops at its next stop point (the report under way
// is finished, the trace written) and the subcommand says what was sent. A
// second one ends the process as the signal does by default. The actions
// before are put back at the end.
class StopOnSignals {
 public:
  StopOnSignals();
  ~StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

 private:
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
};

// The tool's watch of the link: it stops the library once a signal came or
// the deadline passed, and keeps how each file's announcement and transfer
// ended.
class ToolWatch final : public link::LinkWatch {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ToolWatch(std::optional<Clock::time_point> deadline = std::nullopt)
      : deadline_(deadline) {}

  enum class Cause { kNone, kSignal, kDeadline };
  // What asked for the stop that happened.
  Cause StopCause() const { return cause_; }
  int Signal() const { return signal_; }

  // How a file's announcement and its transfer ended, when they ran.
  struct FileOutcome {
    std::optional<link::Sending> announced;
    std::optional<link::Sending> sent;
  };
  // The file of this path as the sending functions were given it; nullptr
  // when none was announced or sent.
  const FileOutcome* File(const std::string& path) const;

 protected:
  bool StopRequested() override;
  void Ended(const link::Sending& sending) override;

 private:
  std::optional<Clock::time_point> deadline_;
  Cause cause_ = Cause::kNone;
  int signal_ = 0;
  std::map<std::string, FileOutcome> files_;
};

// "the device took 1000 of the 3503 reports of big.bin (59000 of 204800
// bytes) and holds a partial file", by what the sending sends.
std::string TakenWords(const link::Sending& sending);
// The report the device refused, and how far the sending got: "the device
// did not take report 1001 of 3503 (...): it took ...".
std::string NotTakenWords(const link::Sending& sending);

// "SIGINT", "SIGTERM".
std::string SignalName(int signal);
// The exit code of a stop by that signal, as a shell gives it for a process
// the signal ended: 130 for SIGINT, 143 for SIGTERM.
int StopExitCode(int signal);

// The words of a stop that ended a subcommand: "stopped by SIGINT while
// sending big.bin: the device took ...". `between` says what the tool was
// doing when no sending function ran (a pump point, a pause): "while the
// device files were built: nothing was sent".
std::string StopWords(const ToolWatch& watch, const std::string& between);

}  // namespace retaillink::tool

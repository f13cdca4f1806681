// How far the link got, in the tool's words: the reports and bytes the
// device took of how many, for the file that stopped; and the stop that
// SIGINT or SIGTERM (Ctrl-C, a service manager) asks of the host API's call,
// which ends it between two reports.
#pragma once

#include <csignal>
#include <string>

#include "link/link_watch.hpp"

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

}  // namespace retaillink::tool

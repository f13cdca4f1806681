// How far the link got, in the tool's words: the reports and bytes the
// device took of how many, for the file that stopped; and the stop that
// SIGINT or SIGTERM (Ctrl-C, a service manager) asks of the host API's call,
// which ends it between two reports.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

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

// What a call sent of one of its parts, from the host API's counts: a
// file's announcement, the upload command, or a file's data reports.
struct SentPart {
  enum class Kind { kAnnouncement, kUpload, kFile };
  Kind kind = Kind::kAnnouncement;
  std::string file;                // the announcement's and the data's file
  std::uint64_t reports = 0;       // the reports of the part
  std::uint64_t reportsTaken = 0;  // those the device took
  std::uint64_t bytes = 0;         // a file's payload, and what of it the device took
  std::uint64_t bytesTaken = 0;
  bool complete = false;  // the device took all of it
};

// "the device took 1000 of the 3503 reports of big.bin (59000 of 204800
// bytes): it holds a partial file", by what the part is.
std::string TakenWords(const SentPart& part);
// The report the device refused, and how far the part got: "the device
// did not take data report 1001 of 3503 (...), and nothing more was sent:
// the device took ...".
std::string NotTakenWords(const SentPart& part);

// "SIGINT", "SIGTERM".
std::string SignalName(int signal);
// The exit code of a stop by that signal, as a shell gives it for a process
// the signal ended: 130 for SIGINT, 143 for SIGTERM.
int StopExitCode(int signal);

}  // namespace retaillink::tool

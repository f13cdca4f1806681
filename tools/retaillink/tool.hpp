// Shared state of the command-line tool: the device and the trace chosen by
// --device / --trace (or the environment variables), the host API's handle
// of that device, and the progress bar.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "progress.hpp"
#include "retaillink_host.h"

namespace retaillink::tool {

// The tool's exit codes, the same for every subcommand. README.md and the
// footer of --help (kExitCodeHelp) show the same table.
enum ExitCode : int {
  kExitSuccess = 0,
  kExitFailed = 1,      // the operation failed (the library or the system said so)
  kExitUsage = 2,       // the command line is wrong or cannot work: an option, a value, a
                        // subcommand, a --device folder or --trace file that cannot be used
  kExitNoDevice = 3,    // no device, more than one, or it cannot be opened
  kExitBadData = 4,     // the input holds nothing usable, or is malformed
  kExitOtherFrame = 5,  // check: a frame of another kind than a data frame
  // 128 + the signal (130 for SIGINT, 143 for SIGTERM): stopped by it.
};
extern const char* const kExitCodeHelp;

// Raised by a subcommand to end the tool with a message and an exit code.
// The message is printed as "retaillink: SUBCOMMAND: message"; a hint, when
// there is one, follows on a line of its own.
struct Failure {
  Failure(std::string message, int exitCode = kExitFailed, std::string hint = {})
      : message(std::move(message)), exitCode(exitCode), hint(std::move(hint)) {}
  std::string message;
  int exitCode;
  std::string hint;
};

// The device the tool talks to, as the command line or the environment
// chose it.
struct DeviceChoice {
  enum class Backend { kHid, kVirtual, kNone };
  Backend backend = Backend::kHid;
  std::string value;   // as given ("" when nothing chose it: hid)
  std::string origin;  // "--device", "RETAILLINK_DEVICE", or "" for the default
  std::string folder;  // the virtual device's folder
  // A HID device chosen by its path (hid:PATH) or its serial number
  // (hid:serial=S): that path or serial number; both "" for the one
  // attached (hid).
  std::string hidPath;
  std::string hidSerial;
  // A virtual device chosen by its serial number on a virtual bus
  // (virtual:serial=S@BUS) that none has, or several: why.
  std::string notFound;
  // The device string that names the device for the library: "hid",
  // "hid:PATH", "hid:serial=S" or "virtual:DIR" with the folder found.
  std::string Name() const;
};

// What is wrong with a --device value, or nothing when it is hid,
// hid:PATH, hid:serial=S, virtual:DIR or virtual:serial=S@BUS.
std::optional<std::string> DeviceValueProblem(const std::string& value);

class Tool {
 public:
  Tool();

  // Options given before (or after) the subcommand.
  std::string device;
  std::string trace;
  bool deviceGiven = false;
  bool traceGiven = false;
  bool quiet = false;
  bool verbose = false;

  // The device and trace chosen by the options or the environment.
  DeviceChoice Device() const;
  // The trace file ("" for none) and what chose it.
  std::pair<std::string, std::string> TraceFile() const;

  // Refuses a device choice that cannot work: a value that names no device,
  // a virtual device folder that is missing or cannot be written; throws
  // Failure.
  void CheckDevice() const;

  // The host API's handle of the chosen device, made on first use and not
  // opened yet (OpenDevice opens it). Making it checks what Link() checks;
  // throws Failure. The device stays open until the process ends.
  rl_device* Handle();

  ProgressBar& Progress() { return progress_; }

  // A line for -v, on standard error.
  void Note(const std::string& text) const;

 private:
  // Checks the device choice and the trace file and says which are used
  // (-v); gives the device's value and the trace file ("" for none).
  std::pair<std::string, std::string> CheckedChoice();

  rl_device* handle_ = nullptr;
  ProgressBar progress_;
};

// Parses a number given in decimal or as 0x-prefixed hex.
std::optional<std::int64_t> ParseNumber(const std::string& text);

// The system's words for an errno value.
std::string SystemReason(int error);

}  // namespace retaillink::tool

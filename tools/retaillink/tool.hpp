// Shared state of the command-line tool: the link environment chosen by
// --device / --trace (or the environment variables), with decorators that
// watch the files and the device for the progress bar and the summary.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/device_link.hpp"
#include "platform/runtime/link_environment.hpp"
#include "progress.hpp"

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

// Watches what is read from files: bytes per path, in the order of opening.
class WatchedFiles final : public platform::ForwardingFileSystem {
 public:
  explicit WatchedFiles(platform::FileSystem& inner) : ForwardingFileSystem(inner) {}

  struct Reads {
    std::uint64_t size = 0;       // size at the last opening
    std::uint64_t bytesRead = 0;  // by the last opening
    int openings = 0;
  };
  // Called after each read with the path, the bytes read by that opening
  // and the file's size.
  std::function<void(const platform::NativePath&, std::uint64_t, std::uint64_t)> onRead;

  const Reads* Find(const platform::NativePath& path) const {
    const auto it = reads_.find(path);
    return it == reads_.end() ? nullptr : &it->second;
  }

  std::unique_ptr<platform::InputFile> OpenForReading(const platform::NativePath& path) override;

 private:
  std::map<platform::NativePath, Reads> reads_;
};

// The device the tool talks to, as the command line or the environment
// chose it.
struct DeviceChoice {
  enum class Backend { kHid, kVirtual, kNone };
  Backend backend = Backend::kHid;
  std::string value;   // as given ("" when nothing chose it: hid)
  std::string origin;  // "--device", "RETAILLINK_DEVICE", or "" for the default
  std::string folder;  // the virtual device's folder
};

// What is wrong with a --device value, or nothing when it is hid or
// virtual:DIR.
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

  // The link, built on first use. Building checks that the virtual
  // device's folder and the trace file can be written; throws Failure.
  link::LinkServices Link();
  WatchedFiles& Files();
  // The same files, unwatched: for reads beside the library's own (the
  // text preparation's check on a thread of its own), which no progress
  // bar follows.
  platform::FileSystem& UnwatchedFiles();
  ProgressBar& Progress() { return progress_; }
  void Flush();

  // A line for -v, on standard error.
  void Note(const std::string& text) const;

 private:
  void Build();

  std::unique_ptr<platform::LinkEnvironment> environment_;
  std::unique_ptr<WatchedFiles> files_;
  ProgressBar progress_;
};

// Parses a number given in decimal or as 0x-prefixed hex.
std::optional<std::int64_t> ParseNumber(const std::string& text);

// The system's words for an errno value.
std::string SystemReason(int error);

}  // namespace retaillink::tool

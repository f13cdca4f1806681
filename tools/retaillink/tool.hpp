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
#include "platform/link_environment.hpp"
#include "progress.hpp"

namespace retaillink::tool {

// The tool's exit codes, the same for every subcommand.
enum ExitCode : int {
  kExitSuccess = 0,
  kExitFailed = 1,    // the operation failed (the library or the system said so)
  kExitUsage = 2,     // the command line is wrong: an option, a value, a subcommand
  kExitNoDevice = 3,  // no device, more than one, or it cannot be opened
  kExitBadData = 4,   // the input holds nothing usable, or is malformed
};

// Raised by a subcommand to end the tool with a message and an exit code.
struct Failure {
  std::string message;
  int exitCode = kExitFailed;
};

// Watches what is read from files: bytes per path, in the order of opening.
class WatchedFiles final : public platform::FileSystem {
 public:
  explicit WatchedFiles(platform::FileSystem& inner) : inner_(inner) {}

  struct Reads {
    std::uint64_t size = 0;      // size at the last opening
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

  platform::NativePath ConvertPath(const char* narrow) override {
    return inner_.ConvertPath(narrow);
  }
  bool Exists(const platform::NativePath& path) override { return inner_.Exists(path); }
  bool Remove(const platform::NativePath& path) override { return inner_.Remove(path); }
  std::unique_ptr<platform::InputFile> OpenForReading(const platform::NativePath& path) override;
  std::unique_ptr<platform::OutputFile> CreateForWriting(
      const platform::NativePath& path) override {
    return inner_.CreateForWriting(path);
  }

 private:
  platform::FileSystem& inner_;
  std::map<platform::NativePath, Reads> reads_;
};

class Tool {
 public:
  // Options given before the subcommand.
  std::string device;
  std::string trace;
  bool deviceGiven = false;
  bool traceGiven = false;

  // The link, built on first use.
  link::LinkServices Link();
  WatchedFiles& Files();
  ProgressBar& Progress() { return progress_; }
  void Flush();

 private:
  void Build();

  std::unique_ptr<platform::LinkEnvironment> environment_;
  std::unique_ptr<WatchedFiles> files_;
  ProgressBar progress_;
};

// Parses a number given in decimal or as 0x-prefixed hex.
std::optional<std::int64_t> ParseNumber(const std::string& text);

}  // namespace retaillink::tool

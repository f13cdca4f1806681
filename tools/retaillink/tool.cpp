/*
 * Turns the options and environment variables into one link environment, built lazily, and reports
 * a choice that cannot work as a Failure carrying its exit code. Link, Files and UnwatchedFiles go
 * through Build, which checks the device, then the trace file, and only then constructs the
 * environment and wraps its file system. Reads through that wrapper update a record per path and
 * notify onRead, which is how progress can be followed. Device and TraceFile are computed afresh
 * at each call, so the options must be set before the first Build: later changes do not reach an
 * environment that exists.
 */
#include "tool.hpp"

#include "link_outcome.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device_access.hpp"

namespace retaillink::tool {

const char* const kExitCodeHelp =
    "Exit codes:\n"
    "  0  success\n"
    "  1  the operation failed (the library or the system said so)\n"
    "  2  usage error: an option, a value or a subcommand is wrong, or a --device\n"
    "     folder or --trace file cannot be used\n"
    "  3  no device is attached, more than one is, or it cannot be opened\n"
    "  4  the input holds nothing usable or is malformed (a text file, a trace,\n"
    "     a frame that check finds wrong or does not recognise)\n"
    "  5  check: the frame is a control, 03 or 93 frame, not a data frame\n"
    "  130, 143  stopped by SIGINT (Ctrl-C) or SIGTERM between two reports; what was\n"
    "     sent is said";

namespace {

constexpr std::string_view kVirtualPrefix = "virtual:";

// Counts into a record owned by the WatchedFiles that opened it, so that object must outlive this
// one. Two inputs open on one path share a single record.
class WatchedInput final : public platform::InputFile {
 public:
  WatchedInput(std::unique_ptr<platform::InputFile> inner, WatchedFiles::Reads& reads,
               const platform::NativePath& path, const WatchedFiles& owner)
      : inner_(std::move(inner)), reads_(reads), path_(path), owner_(owner) {}

  bool Size(std::uint64_t& size) override {
    const bool ok = inner_->Size(size);
    // The recorded size stays 0 until a caller asks for it successfully, so onRead can be called
    // with a size of 0.
    if (ok) reads_.size = size;
    return ok;
  }
  bool Read(std::span<std::uint8_t> into, std::size_t& got) override {
    const bool ok = inner_->Read(into, got);
    reads_.bytesRead += got;
    // The callback is looked up through the owner at each read, so one that is set or replaced
    // after the opening still takes effect.
    if (owner_.onRead) owner_.onRead(path_, reads_.bytesRead, reads_.size);
    return ok;
  }

 private:
  std::unique_ptr<platform::InputFile> inner_;
  WatchedFiles::Reads& reads_;
  platform::NativePath path_;
  const WatchedFiles& owner_;
};

// A variable that is unset and one that is set but empty both give "", so callers treat them
// alike.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The folder of the virtual device must be a folder this user may write:
// the device writes its received files there, and the trace by default.
void CheckFolder(const DeviceChoice& d) {
  const std::string option = d.origin + " " + d.value;
  struct stat st {};
  if (::stat(d.folder.c_str(), &st) != 0) {
    // errno is saved first because building the message allocates and calls other functions, which
    // may change it.
    const int error = errno;
    if (error == ENOENT)
      throw Failure{option + ": the virtual device's folder " + d.folder + " does not exist",
                    kExitUsage, "create it first: mkdir -p " + d.folder};
    throw Failure{option + ": the virtual device's folder " + d.folder +
                      " cannot be used: " + SystemReason(error),
                  kExitUsage};
  }
  if (!S_ISDIR(st.st_mode))
    throw Failure{option + ": " + d.folder + " is not a folder", kExitUsage,
                  "the virtual device keeps its state in a folder: give virtual:DIR with a folder"};
  // Creating a file in a folder takes search permission as well as write permission, hence both
  // flags.
  if (::access(d.folder.c_str(), W_OK | X_OK) != 0)
    throw Failure{option + ": the virtual device's folder " + d.folder +
                      " cannot be written: " + SystemReason(errno),
                  kExitUsage};
}

// A trace that cannot take the events would lose every one in silence.
void CheckTrace(const std::string& path, const std::string& origin) {
  if (const std::optional<std::string> problem = TraceFileProblem(path))
    throw Failure{origin + ": the trace file " + path + " " + *problem, kExitUsage};
}

}  // namespace

std::optional<std::string> DeviceValueProblem(const std::string& value) {
  if (value == "hid") return std::nullopt;
  if (value.starts_with(kVirtualPrefix)) {
    if (value.size() == kVirtualPrefix.size()) return "virtual needs its folder: give virtual:DIR";
    return std::nullopt;
  }
  // The match above is case-sensitive; the lower-case copy only picks a better message. "HID" is
  // told to use lower case, "Virtual" that its folder is missing, and "usb" that it is no device.
  std::string lower = value;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "virtual") return "virtual needs its folder: give virtual:DIR";
  if (lower == "hid" || lower.starts_with(kVirtualPrefix))
    return "'" + value + "' is written in lower case: hid or virtual:DIR";
  return "'" + value + "' is no device: give hid or virtual:DIR";
}

Tool::Tool() = default;

DeviceChoice Tool::Device() const {
  DeviceChoice d;
  // The option wins even when its value is empty: an empty --device selects hid without consulting
  // the variable.
  if (deviceGiven) {
    d.value = device;
    d.origin = "--device";
  } else {
    d.value = Variable("RETAILLINK_DEVICE");
    // origin stays empty when the variable gives nothing, which is how CheckDevice knows to report
    // the default.
    if (!d.value.empty()) d.origin = "RETAILLINK_DEVICE";
  }
  if (d.value.empty() || d.value == "hid") {
    // "virtual:/tmp/v" gives the folder "/tmp/v", while "virtual:" alone falls through to kNone
    // and is refused by CheckDevice.
    d.backend = DeviceChoice::Backend::kHid;
  } else if (d.value.starts_with(kVirtualPrefix) && d.value.size() > kVirtualPrefix.size()) {
    d.backend = DeviceChoice::Backend::kVirtual;
    d.folder = d.value.substr(kVirtualPrefix.size());
  } else {
    d.backend = DeviceChoice::Backend::kNone;
  }
  return d;
}

std::pair<std::string, std::string> Tool::TraceFile() const {
  // An empty --trace is returned as it is, so it turns tracing off even for a virtual device,
  // which would otherwise trace into its folder.
  if (traceGiven) return {trace, "--trace"};
  const std::string variable = Variable("RETAILLINK_TRACE");
  if (!variable.empty()) return {variable, "RETAILLINK_TRACE"};
  const DeviceChoice d = Device();
  if (d.backend == DeviceChoice::Backend::kVirtual)
    return {d.folder + "/trace", d.origin + " " + d.value};
  return {"", ""};
}

void Tool::Note(const std::string& text) const {
  if (verbose) std::fprintf(stderr, "retaillink: %s\n", text.c_str());
}

std::unique_ptr<platform::InputFile> WatchedFiles::OpenForReading(
    const platform::NativePath& path) {
  auto file = inner_.OpenForReading(path);
  // A failed opening returns before the record is touched, so the counts of an earlier opening
  // survive it.
  if (!file) return file;
  // References to std::map elements stay valid when others are inserted, so inputs already open
  // keep a good reference while more paths are added.
  Reads& reads = reads_[path];
  reads.bytesRead = 0;
  reads.size = 0;
  ++reads.openings;
  return std::make_unique<WatchedInput>(std::move(file), reads, path, *this);
}

void Tool::CheckDevice() const {
  const DeviceChoice d = Device();
  switch (d.backend) {
    case DeviceChoice::Backend::kNone:
      // The library takes any other value as a device that is not attached;
      // the tool says so before it does any work.
      throw Failure{d.origin + " is '" + d.value + "', which is no device", kExitUsage,
                    "give hid or virtual:DIR (the library takes any other value "
                    "as no device attached)"};
    case DeviceChoice::Backend::kVirtual:
      CheckFolder(d);
      Note("device: " + d.value + " (from " + d.origin + ")");
      break;
    case DeviceChoice::Backend::kHid:
      Note(d.origin.empty() ? "device: hid (the default)" : "device: hid (from " + d.origin + ")");
      break;
  }
}

void Tool::Build() {
  // environment_ is set only after the checks pass, so a Build that threw runs them again at the
  // next call.
  if (environment_) return;
  // The folder is checked before the trace because the default trace lies inside it: a missing
  // folder is then reported as such, not as a trace problem.
  CheckDevice();
  const DeviceChoice d = Device();
  const auto [tracePath, traceOrigin] = TraceFile();
  if (!tracePath.empty()) {
    CheckTrace(tracePath, traceOrigin);
    Note("trace: " + tracePath + " (from " + traceOrigin + ")");
  } else {
    Note("trace: none");
  }

  platform::LinkSettings settings = platform::SettingsFromEnvironment();
  // The device and trace resolved here replace whatever the settings took from the environment, so
  // the options keep their precedence.
  settings.device = d.value;
  settings.trace = tracePath;
  // A pause that waits for real ends early on SIGINT or SIGTERM: the stop
  // point after it ends the subcommand.
  environment_ = std::make_unique<platform::LinkEnvironment>(
      settings, [this] { progress_.Tick(); }, [] { return StopSignal() != 0; });
  // files_ refers to the environment's file system and so is made after it; being declared later
  // in the class, it is also destroyed first.
  files_ = std::make_unique<WatchedFiles>(environment_->Files());
}

link::LinkServices Tool::Link() {
  Build();
  return link::LinkServices{environment_->Device(), environment_->Sleeper(), environment_->Jobs(),
                            environment_->Pump(), *files_};
}

WatchedFiles& Tool::Files() {
  Build();
  return *files_;
}

// Bypasses the records, which have no lock, so reads made here neither change the counts nor call
// onRead.
platform::FileSystem& Tool::UnwatchedFiles() {
  Build();
  return environment_->Files();
}

// Does not call Build, so flushing when no link was ever used cannot fail on a device or trace
// check.
void Tool::Flush() {
  if (environment_) environment_->FlushTrace();
}

// The sign is taken off before the prefix is looked for, so "-0x10" gives -16.
std::optional<std::int64_t> ParseNumber(const std::string& text) {
  std::int64_t value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  bool negative = false;
  if (begin != end && *begin == '-') {
    negative = true;
    ++begin;
  }
  int base = 10;
  // The prefix needs at least one character after it: "0x" alone is parsed as decimal, stops at
  // the x and is refused.
  if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
    base = 16;
    begin += 2;
  }
  const auto [ptr, ec] = std::from_chars(begin, end, value, base);
  // ptr must reach the end, so trailing characters as in "12ab" refuse the whole text instead of
  // giving 12; a value out of range is refused through ec.
  if (ec != std::errc() || ptr != end || begin == end) return std::nullopt;
  return negative ? -value : value;
}

std::string SystemReason(int error) { return std::strerror(error); }

}  // namespace retaillink::tool

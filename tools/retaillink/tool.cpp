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
#include <new>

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
constexpr std::string_view kHidPrefix = "hid:";
constexpr std::string_view kSerialPrefix = "serial=";

// The folder of the virtual device that virtual:serial=S@BUS names, as the
// host API finds it; or why there is none.
struct FoundFolder {
  std::string folder;
  std::string problem;
};
FoundFolder VirtualBySerial(const std::string& value) {
  rl_device* found = nullptr;
  // The handle is made to find the folder and freed unopened: nothing is
  // traced.
  if (rl_create(value.c_str(), "", &found) != RL_OK) return {"", rl_error(nullptr)};
  std::string name = rl_device_name(found);
  rl_close(found);
  return {name.substr(kVirtualPrefix.size()), ""};
}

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
  if (value.starts_with(kHidPrefix)) {
    const std::string rest = value.substr(kHidPrefix.size());
    if (rest.empty() || rest == kSerialPrefix)
      return "hid: needs the device's path or serial number: give hid:PATH or hid:serial=S "
             "(retaillink devices lists both)";
    return std::nullopt;
  }
  if (value.starts_with(kVirtualPrefix)) {
    if (value.size() == kVirtualPrefix.size()) return "virtual needs its folder: give virtual:DIR";
    return std::nullopt;
  }
  std::string lower = value;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "virtual") return "virtual needs its folder: give virtual:DIR";
  if (lower == "hid" || lower.starts_with(kHidPrefix) || lower.starts_with(kVirtualPrefix))
    return "'" + value + "' is written in lower case: hid or virtual:DIR";
  return "'" + value + "' is no device: give hid or virtual:DIR";
}

std::string DeviceChoice::Name() const {
  if (backend == Backend::kVirtual) return std::string(kVirtualPrefix) + folder;
  if (!hidPath.empty()) return std::string(kHidPrefix) + hidPath;
  if (!hidSerial.empty()) return std::string(kHidPrefix) + std::string(kSerialPrefix) + hidSerial;
  return "hid";
}

Tool::Tool() = default;

DeviceChoice Tool::Device() const {
  DeviceChoice d;
  if (deviceGiven) {
    d.value = device;
    d.origin = "--device";
  } else {
    d.value = Variable("RETAILLINK_DEVICE");
    if (!d.value.empty()) d.origin = "RETAILLINK_DEVICE";
  }
  if (d.value.empty() || d.value == "hid") {
    d.backend = DeviceChoice::Backend::kHid;
  } else if (d.value.starts_with(kHidPrefix) && !DeviceValueProblem(d.value)) {
    d.backend = DeviceChoice::Backend::kHid;
    const std::string rest = d.value.substr(kHidPrefix.size());
    if (rest.starts_with(kSerialPrefix))
      d.hidSerial = rest.substr(kSerialPrefix.size());
    else
      d.hidPath = rest;
  } else if (d.value.starts_with(kVirtualPrefix) && d.value.size() > kVirtualPrefix.size()) {
    d.backend = DeviceChoice::Backend::kVirtual;
    d.folder = d.value.substr(kVirtualPrefix.size());
    // A device on a virtual bus, by its serial number.
    if (d.folder.starts_with(kSerialPrefix) && d.folder.find('@') != std::string::npos) {
      const FoundFolder found = VirtualBySerial(d.value);
      d.folder = found.folder;
      d.notFound = found.problem;
    }
  } else {
    d.backend = DeviceChoice::Backend::kNone;
  }
  return d;
}

std::pair<std::string, std::string> Tool::TraceFile() const {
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
      if (!d.notFound.empty())
        throw Failure{d.origin + " " + d.value + ": " + d.notFound, kExitNoDevice,
                      "retaillink --device virtual:BUS/NAME devices shows the state of each "
                      "virtual device on the bus"};
      CheckFolder(d);
      Note("device: " + d.value + " (from " + d.origin + ")");
      break;
    case DeviceChoice::Backend::kHid:
      Note(d.origin.empty() ? "device: hid (the default)"
                            : "device: " + d.Name() + " (from " + d.origin + ")");
      break;
  }
}

std::pair<std::string, std::string> Tool::CheckedChoice() {
  CheckDevice();
  const auto [tracePath, traceOrigin] = TraceFile();
  if (!tracePath.empty()) {
    CheckTrace(tracePath, traceOrigin);
    Note("trace: " + tracePath + " (from " + traceOrigin + ")");
  } else {
    Note("trace: none");
  }
  return {Device().Name(), tracePath};
}

rl_device* Tool::Handle() {
  if (handle_ != nullptr) return handle_;
  const auto [device, tracePath] = CheckedChoice();
  rl_device* made = nullptr;
  const rl_status status = rl_create(device.c_str(), tracePath.c_str(), &made);
  if (status == RL_OUT_OF_MEMORY) throw std::bad_alloc();
  if (status != RL_OK) throw Failure{rl_error(nullptr), kExitNoDevice};
  // The handle is not closed: the system closes the device when the
  // process ends, as it did before the tool used handles, and a close of
  // the tool's own would add a close to the trace that no subcommand asked
  // for. A handle the process still points to is no leak to the sanitizers.
  static rl_device* kept = nullptr;
  kept = made;
  handle_ = kept;
  return handle_;
}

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
  if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
    base = 16;
    begin += 2;
  }
  const auto [ptr, ec] = std::from_chars(begin, end, value, base);
  if (ec != std::errc() || ptr != end || begin == end) return std::nullopt;
  return negative ? -value : value;
}

std::string SystemReason(int error) { return std::strerror(error); }

}  // namespace retaillink::tool

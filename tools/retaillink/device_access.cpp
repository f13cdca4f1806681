#include "device_access.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/seams/hid_device.hpp"
#include "retaillink_host.h"
#include "tool.hpp"

namespace retaillink::tool {
namespace {

// Nothing when the file cannot be opened, which callers keep apart from a file that is there but
// empty.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char buffer[256];
  // A count or a status is a few bytes; more is shown cut.
  in.read(buffer, sizeof buffer);
  // A file shorter than the buffer makes read() set the stream's fail state, so gcount() and not
  // the state tells what arrived.
  text.assign(buffer, static_cast<std::size_t>(in.gcount()));
  return text;
}

std::string WithoutSurroundingWhiteSpace(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

std::optional<std::uint64_t> Decimal(const std::string& text, std::uint64_t max) {
  const std::string t = WithoutSurroundingWhiteSpace(text);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || value > max)
    return std::nullopt;
  return value;
}

std::string Shown(const std::string& text) {
  std::string t = WithoutSurroundingWhiteSpace(text);
  std::string shown;
  for (char c : t) shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  if (shown.size() > 40) shown = shown.substr(0, 40) + "...";
  return "'" + shown + "'";
}

std::string Ids() {
  char ids[16];
  std::snprintf(ids, sizeof ids, "%04x:%04x", platform::kVendorId, platform::kProductId);
  return ids;
}

constexpr const char* kUaccessRule = "70-retaillink.rules";
constexpr const char* kGroupRule = "71-retaillink-group.rules";

std::string AccessHint(const AttachedDevice& d, const std::vector<std::string>& rules) {
  bool uaccess = false;
  for (const auto& r : rules) uaccess |= r.ends_with(kUaccessRule);
  const std::string group =
      std::string(
          "for a service, or a user who is not at the machine's own seat (ssh), the "
          "rule's uaccess tag gives nothing: install ") +
      kGroupRule +
      " and add the user to the group retaillink (README: \"Device access for Linux users\")";
  if (uaccess) {
    return "the udev rule is installed, but it gives access only to the user logged in at the "
           "machine's seat; " +
           group;
  }
  return "this user has no access to " + d.path + ": install the udev rule " + kUaccessRule +
         " (sudo cp " + kUaccessRule +
         " /etc/udev/rules.d/ && sudo udevadm control --reload-rules && sudo udevadm trigger, "
         "then plug the device in again);\n" +
         group;
}

}  // namespace

std::vector<AttachedDevice> ListHidDevices() {
  std::vector<AttachedDevice> devices;
  rl_device_list* list = nullptr;
  if (rl_list("hid", &list) != RL_OK) return devices;
  for (std::size_t i = 0; i < rl_list_count(list); ++i) {
    const rl_device_info* info = rl_list_item(list, i);
    AttachedDevice d;
    d.path = info->path;
    d.vendorId = static_cast<std::uint16_t>(info->vendor_id);
    d.productId = static_cast<std::uint16_t>(info->product_id);
    d.serial = info->serial;
    d.manufacturer = info->manufacturer;
    d.product = info->product;
    d.interfaceNumber = info->interface_number;
    d.openError = info->error_code;
    devices.push_back(d);
  }
  rl_list_free(list);
  return devices;
}

// Where /lib is a link to /usr/lib the same rule is found twice; AccessHint only asks whether one
// is there.
std::vector<std::string> InstalledUdevRules() {
  std::vector<std::string> found;
  for (const char* dir : {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d",
                          "/lib/udev/rules.d", "/usr/local/lib/udev/rules.d"}) {
    for (const char* rule : {kUaccessRule, kGroupRule}) {
      const std::string path = std::string(dir) + "/" + rule;
      std::error_code ec;
      // With an error code, a directory that cannot be searched counts as not holding the rule
      // instead of throwing.
      if (std::filesystem::exists(path, ec)) found.push_back(path);
    }
  }
  return found;
}

std::optional<std::string> TraceFileProblem(const std::string& path) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) {
    const int error = errno;
    struct stat st {};
    if (error == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
      return std::nullopt;
    return "cannot be opened for appending: " + SystemReason(error);
  }
  ssize_t written;
  do {
    written = ::write(fd, "", 0);
  } while (written < 0 && errno == EINTR);
  const int writeError = written < 0 ? errno : 0;
  const int closed = ::close(fd);
  const int closeError = closed != 0 ? errno : 0;
  if (writeError) return "cannot be written: " + SystemReason(writeError);
  if (closeError && closeError != EINTR) return "cannot be written: " + SystemReason(closeError);
  return std::nullopt;
}

UsbSight LookOnUsb(const std::string& folder) {
  UsbSight sight;
  sight.folder = folder;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return sight;
  sight.looked = true;
  char vendor[8], product[8];
  std::snprintf(vendor, sizeof vendor, "%04x", platform::kVendorId);
  std::snprintf(product, sizeof product, "%04x", platform::kProductId);
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string device = it->path().string();
    // Each file holds four hex digits and a line feed; interfaces have none.
    const auto id = [&](const char* name) {
      return WithoutSurroundingWhiteSpace(ReadSmallFile(device + "/" + name).value_or(""));
    };
    if (id("idVendor") == vendor && id("idProduct") == product) sight.devices.push_back(device);
  }
  std::sort(sight.devices.begin(), sight.devices.end());
  return sight;
}

VirtualState ReadVirtualState(const std::string& folder) {
  VirtualState s;
  s.folder = folder;
  s.attachedText = ReadSmallFile(folder + "/attached");
  if (s.attachedText) s.attached = Decimal(*s.attachedText, 4294967295u).value_or(0);
  s.openStatusText = ReadSmallFile(folder + "/open-status");
  if (s.openStatusText)
    s.openStatus = static_cast<int>(Decimal(*s.openStatusText, 255).value_or(1));
  if (const auto length = ReadSmallFile(folder + "/input-length")) {
    if (const auto n = Decimal(*length, 65535))
      s.inputLength = static_cast<int>(std::clamp<std::uint64_t>(
          *n, platform::kMinInputReportLength, platform::kMaxInputReportLength));
  }
  std::ifstream input(folder + "/input", std::ios::binary);
  for (std::string line; std::getline(input, line);)
    if (!WithoutSurroundingWhiteSpace(line).empty()) ++s.queuedReports;
  std::error_code ec;
  s.scenario = std::filesystem::exists(folder + "/scenario", ec);
  for (auto it = std::filesystem::directory_iterator(folder + "/received", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++s.receivedFiles;
  return s;
}

Diagnosis DiagnoseHid(const std::vector<AttachedDevice>& devices,
                      const std::vector<std::string>& installedRules, const UsbSight& usb) {
  Diagnosis d;
  if (devices.empty()) {
    d.message =
        "not exactly one device is attached: none is (no HID device has the library's "
        "ids " +
        Ids() + ")";
    if (!usb.looked) {
      d.hint = "plug the device in; 'lsusb -d " + Ids() +
               "' (in the package usbutils) shows whether the system sees it on the USB";
    } else if (usb.devices.empty()) {
      d.hint = "plug the device in: the system sees no USB device with the ids " + Ids() +
               " either (none in " + usb.folder + "); try another cable or port";
    } else {
      std::string seen;
      for (const auto& device : usb.devices) seen += (seen.empty() ? "" : ", ") + device;
      d.hint = "the system sees the USB device (" + seen +
               ") but made no HID device of it: the kernel's HID driver for USB (the module "
               "usbhid) may be missing or not loaded; plug the device in again";
    }
    return d;
  }
  if (devices.size() > 1) {
    std::string paths;
    for (const auto& dev : devices) paths += (paths.empty() ? "" : ", ") + dev.path;
    d.message = "not exactly one device is attached: " + std::to_string(devices.size()) + " are (" +
                paths + ")";
    d.hint = "the library opens a device only when exactly one is attached: unplug the others";
    return d;
  }
  const AttachedDevice& dev = devices.front();
  if (dev.openError == 0) {
    d.usable = true;
    d.message = "the device could not be opened, though " + dev.path + " opens now";
    d.hint = "try again; another program may have held the device";
    return d;
  }
  d.message = "the open failed: " + dev.path + ": " + SystemReason(dev.openError);
  if (dev.openError == EACCES || dev.openError == EPERM) {
    d.hint = AccessHint(dev, installedRules);
  } else if (dev.openError == ENOENT || dev.openError == ENODEV || dev.openError == ENXIO) {
    d.hint = "the device went away while it was being opened: plug it in again";
  }
  return d;
}

std::string VirtualCanOpen(const VirtualState& s) {
  if (s.attached == 0) return "no (none is attached)";
  if (s.attached != 1) return "no (" + std::to_string(s.attached) + " are attached)";
  if (s.openStatus != 0)
    return "no (the open fails with status " + std::to_string(s.openStatus) + ")";
  return "yes";
}

Diagnosis DiagnoseVirtual(const VirtualState& s) {
  Diagnosis d;
  const std::string attachedFile = s.folder + "/attached";
  if (s.attached != 1) {
    const std::string held = " (" + attachedFile + " holds " + Shown(*s.attachedText) + ")";
    d.message = "not exactly one device is attached: " +
                (s.attached == 0 ? std::string("none is") : std::to_string(s.attached) + " are") +
                held;
    d.hint = "the virtual device counts what its attached file says: echo 1 > " + attachedFile;
    return d;
  }
  if (s.openStatus != 0) {
    const std::string file = s.folder + "/open-status";
    d.message = "the open failed: status " + std::to_string(s.openStatus) + " (" + file +
                " holds " + Shown(*s.openStatusText) + ")";
    d.hint = "the virtual device opens when its open-status file holds 0 or is missing: rm " + file;
    return d;
  }
  if (s.scenario) {
    // The scenario, not the files, decides now: it may have unplugged the
    // device, set its open status, or it cannot be read.
    d.message = "the device could not be opened: the virtual device plays " + s.folder +
                "/scenario, which has unplugged it or fails its opens, or which cannot be read "
                "(then " +
                s.folder + "/errors says why)";
    d.hint = s.folder + "/scenario-state says where the scenario stands; rm " + s.folder +
             "/scenario-state plays it from its start";
    return d;
  }
  d.usable = true;
  d.message = "the device could not be opened, though the virtual device opens now";
  d.hint = "try again";
  return d;
}

}  // namespace retaillink::tool

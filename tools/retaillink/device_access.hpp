// What the tool finds out about the device beyond what the library's device
// seam tells: the attached devices with their paths and strings, whether
// this user can open them, the virtual device's folder, and from that why a
// connection failed and what to do about it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace retaillink::tool {

// One HID device with the library's ids, as the system lists it.
struct AttachedDevice {
  std::string path;  // the hidraw node, e.g. /dev/hidraw3
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string serial;
  std::string manufacturer;
  std::string product;
  int interfaceNumber = -1;
  int openError = 0;  // 0: this user can open it; otherwise open(2)'s errno
};

// Every HID device with the library's ids, as the host API lists them
// (rl_list): each is opened for reading and writing and closed again at
// once, to learn whether this user may.
std::vector<AttachedDevice> ListHidDevices();

// The udev rule files of the tool found where udev reads rules.
std::vector<std::string> InstalledUdevRules();

// The USB devices with the library's ids that the kernel lists in sysfs,
// whether or not a HID device was made of them.
struct UsbSight {
  bool looked = false;               // the folder could be read
  std::string folder;                // where the USB devices are listed
  std::vector<std::string> devices;  // their folders there, e.g. .../1-2
};
UsbSight LookOnUsb(const std::string& folder = "/sys/bus/usb/devices");

// Why the trace cannot take the link events (the system's reason, for a
// message), or nothing when it can. The file is opened for appending, as
// the trace opens it, and given a write of no bytes: the file's own write
// says whether it takes any (a full device refuses every write, where the
// open succeeds), and nothing is added to the trace. A FIFO that no
// process reads yet is no fault: the trace opens it again at each write
// until a reader comes.
std::optional<std::string> TraceFileProblem(const std::string& path);

// The virtual device's folder, read as the virtual device reads it.
struct VirtualState {
  std::string folder;
  std::optional<std::string> attachedText;    // the file's content; none: no file
  std::optional<std::string> openStatusText;  // likewise
  std::uint64_t attached = 1;
  int openStatus = 0;
  int inputLength = 61;
  std::size_t queuedReports = 0;
  std::size_t receivedFiles = 0;
  bool scenario = false;  // a scenario file plays the device's part
};
VirtualState ReadVirtualState(const std::string& folder);

// Which case it is (none attached, more than one, or the open failed), the
// system's reason, and what to do.
struct Diagnosis {
  bool usable = false;  // exactly one device, and this user can open it
  std::string message;
  std::string hint;
};
// usb is what the kernel lists on the USB, for the hint when no HID device
// has the ids (without it, the hint names the program that lists it).
Diagnosis DiagnoseHid(const std::vector<AttachedDevice>& devices,
                      const std::vector<std::string>& installedRules, const UsbSight& usb = {});
Diagnosis DiagnoseVirtual(const VirtualState& state);

// Whether this user could open the virtual device now, in a few words:
// "yes", or "no (none is attached)" and the like.
std::string VirtualCanOpen(const VirtualState& state);

}  // namespace retaillink::tool

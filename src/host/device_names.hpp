// The device strings of the host API and the devices they name: which bus,
// and whether the one attached device, the one at a path or the one with a
// serial number.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "retaillink_host.h"

namespace retaillink::host {

struct DeviceName {
  enum class Bus { kHid, kVirtual };
  enum class By { kTheOne, kPath, kSerial };
  Bus bus = Bus::kHid;
  By by = By::kTheOne;
  std::string value;      // the path, or the serial number
  std::string busFolder;  // a virtual device named by serial: the bus it is on
};

// hid, hid:PATH, hid:serial=S, virtual:DIR, virtual:serial=S@BUS; nothing
// for any other text.
std::optional<DeviceName> ParseDeviceName(std::string_view text);

// The forms, for the words of a refusal.
inline constexpr std::string_view kDeviceForms =
    "hid, hid:PATH, hid:serial=S, virtual:DIR or virtual:serial=S@BUS";

// A device the name led to, or why it led to none.
struct FoundDevice {
  rl_status status = RL_OK;
  std::string words;         // the failure, when status is not RL_OK
  std::string path;          // the system's path, or the virtual device's folder
  std::string device;        // the device string that names it alone
  std::size_t matching = 0;  // the devices the name led to
};

// One device of a bus, as rl_list gives it: the texts the list holds.
struct ListedDevice {
  std::string device;
  std::string path;
  std::string serial;
  std::string manufacturer;
  std::string product;
  unsigned vendorId = 0;
  unsigned productId = 0;
  int interfaceNumber = -1;
  int errorCode = 0;
  std::string reason;  // empty when it can be opened
};

// The attached devices of the system's HID bus, or of the virtual bus in a
// folder. Probing opens each HID device at once to learn whether it can be
// opened; finding one to open needs no probe, and the device then sees
// only the open that counts.
std::vector<ListedDevice> ListHid(bool probe = true);
std::vector<ListedDevice> ListVirtual(const std::string& busFolder);

// Finds the one device a name leads to: for the one attached device or a
// serial number, the devices of the bus are listed; a path must be listed
// too (a HID device with the library's ids), or be a folder (a virtual
// device).
FoundDevice FindDevice(const DeviceName& name);

}  // namespace retaillink::host

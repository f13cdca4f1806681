#include "host/device_names.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/native/native_backends.hpp"
#include "platform/seams/hid_device.hpp"
#include "platform/virtual/virtual_bus.hpp"

namespace retaillink::host {
namespace {

constexpr std::string_view kHid = "hid";
constexpr std::string_view kHidPrefix = "hid:";
constexpr std::string_view kVirtualPrefix = "virtual:";
constexpr std::string_view kSerialKey = "serial=";

std::string Ids() {
  char ids[16];
  std::snprintf(ids, sizeof ids, "%04x:%04x", platform::kVendorId, platform::kProductId);
  return ids;
}

// Device interface paths on Windows are case-insensitive; hidraw nodes are
// not, but two of them never differ in case alone.
bool SamePath(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
           return lower(x) == lower(y);
         });
}

std::string Paths(const std::vector<ListedDevice>& devices) {
  std::string paths;
  for (const ListedDevice& d : devices) paths += (paths.empty() ? "" : ", ") + d.path;
  return paths;
}

// The one device among those that match, or why there is not one.
FoundDevice TheOne(const std::vector<ListedDevice>& matching, const std::string& none,
                   const std::string& several) {
  FoundDevice found;
  found.matching = matching.size();
  if (matching.empty()) {
    found.status = RL_NO_DEVICE;
    found.words = none;
  } else if (matching.size() > 1) {
    found.status = RL_SEVERAL_DEVICES;
    found.words = std::to_string(matching.size()) + " " + several + " (" + Paths(matching) +
                  "): name one by its path or serial number";
  } else {
    found.path = matching.front().path;
    found.device = matching.front().device;
  }
  return found;
}

std::vector<ListedDevice> WithSerial(const std::vector<ListedDevice>& devices,
                                     const std::string& serial) {
  std::vector<ListedDevice> matching;
  for (const ListedDevice& d : devices)
    if (d.serial == serial) matching.push_back(d);
  return matching;
}

FoundDevice FindHid(const DeviceName& name) {
  const std::vector<ListedDevice> devices = ListHid(false);
  switch (name.by) {
    case DeviceName::By::kTheOne:
      return TheOne(devices,
                    "no device is attached (no HID device has the library's ids " + Ids() + ")",
                    "devices with the library's ids are attached");
    case DeviceName::By::kSerial:
      return TheOne(
          WithSerial(devices, name.value),
          "no attached device with the library's ids has the serial number '" + name.value + "'",
          "attached devices have the serial number '" + name.value + "'");
    case DeviceName::By::kPath: break;
  }
  for (const ListedDevice& d : devices) {
    if (SamePath(d.path, name.value)) return TheOne({d}, "", "");
  }
  FoundDevice found;
  found.status = RL_NO_DEVICE;
  found.words = "no device with the library's ids " + Ids() + " is attached at " + name.value;
  return found;
}

FoundDevice FindVirtual(const DeviceName& name) {
  if (name.by == DeviceName::By::kSerial) {
    std::error_code ec;
    if (!std::filesystem::is_directory(name.busFolder, ec)) {
      FoundDevice found;
      found.status = RL_NO_DEVICE;
      found.words = "no virtual bus: " + name.busFolder + " is not a folder";
      return found;
    }
    return TheOne(
        WithSerial(ListVirtual(name.busFolder), name.value),
        "no virtual device under " + name.busFolder + " has the serial number '" + name.value + "'",
        "virtual devices under " + name.busFolder + " have the serial number '" + name.value + "'");
  }
  FoundDevice found;
  std::error_code ec;
  if (!std::filesystem::is_directory(name.value, ec)) {
    found.status = RL_NO_DEVICE;
    found.words = "no virtual device: " + name.value + " is not a folder";
    return found;
  }
  found.path = name.value;
  found.device = std::string(kVirtualPrefix) + name.value;
  return found;
}

}  // namespace

std::optional<DeviceName> ParseDeviceName(std::string_view text) {
  DeviceName name;
  if (text == kHid) return name;
  if (text.starts_with(kHidPrefix)) {
    std::string_view rest = text.substr(kHidPrefix.size());
    if (rest.starts_with(kSerialKey)) {
      rest.remove_prefix(kSerialKey.size());
      if (rest.empty()) return std::nullopt;
      name.by = DeviceName::By::kSerial;
    } else {
      if (rest.empty()) return std::nullopt;
      name.by = DeviceName::By::kPath;
    }
    name.value = rest;
    return name;
  }
  if (text.starts_with(kVirtualPrefix)) {
    std::string_view rest = text.substr(kVirtualPrefix.size());
    name.bus = DeviceName::Bus::kVirtual;
    if (rest.starts_with(kSerialKey)) {
      rest.remove_prefix(kSerialKey.size());
      // A serial number holds no @; the bus's folder may.
      const std::size_t at = rest.find('@');
      if (at == std::string_view::npos || at == 0 || at + 1 == rest.size()) return std::nullopt;
      name.by = DeviceName::By::kSerial;
      name.value = rest.substr(0, at);
      name.busFolder = rest.substr(at + 1);
      return name;
    }
    if (rest.empty()) return std::nullopt;
    name.by = DeviceName::By::kPath;
    name.value = rest;
    return name;
  }
  return std::nullopt;
}

std::vector<ListedDevice> ListHid(bool probe) {
  std::vector<ListedDevice> devices;
  for (const platform::HidDeviceEntry& e : platform::ListNativeHidDevices(probe)) {
    ListedDevice d;
    d.device = std::string(kHidPrefix) + e.path;
    d.path = e.path;
    d.serial = e.serial;
    d.manufacturer = e.manufacturer;
    d.product = e.product;
    d.vendorId = e.vendorId;
    d.productId = e.productId;
    d.interfaceNumber = e.interfaceNumber;
    d.errorCode = e.openError;
    d.reason = e.openFailure;
    devices.push_back(std::move(d));
  }
  return devices;
}

std::vector<ListedDevice> ListVirtual(const std::string& busFolder) {
  std::vector<ListedDevice> devices;
  for (const platform::VirtualBusEntry& e : platform::ListVirtualBus(busFolder)) {
    ListedDevice d;
    d.device = std::string(kVirtualPrefix) + e.folder;
    d.path = e.folder;
    d.serial = e.serial;
    d.manufacturer = "retaillink";
    d.product = "virtual device";
    d.vendorId = platform::kVendorId;
    d.productId = platform::kProductId;
    if (e.openStatus != 0) {
      d.errorCode = e.openStatus;
      d.reason = "its open fails with status " + std::to_string(e.openStatus) + " (" + e.folder +
                 "/open-status)";
    }
    devices.push_back(std::move(d));
  }
  return devices;
}

FoundDevice FindDevice(const DeviceName& name) {
  return name.bus == DeviceName::Bus::kHid ? FindHid(name) : FindVirtual(name);
}

}  // namespace retaillink::host

#include "platform/virtual/virtual_bus.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/virtual/virtual_device.hpp"

namespace retaillink::platform {

std::vector<VirtualBusEntry> ListVirtualBus(const std::string& root) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(root, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code kind;
    if (it->is_directory(kind)) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::vector<VirtualBusEntry> devices;
  for (const std::string& name : names) {
    VirtualDevice device(root + "/" + name);
    if (device.GetNumHidDevices(kVendorId, kProductId) == 0) continue;
    devices.push_back({device.Folder(), device.Serial(), device.PendingOpenStatus()});
  }
  return devices;
}

}  // namespace retaillink::platform

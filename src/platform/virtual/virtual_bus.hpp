// A virtual bus: a folder whose subfolders are each the folder of one
// virtual device (virtual_device.hpp). It lets a host name one of several
// virtual devices as it names a real one, by its path (the device's folder)
// or by its serial number (the first line of the folder's serial file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace retaillink::platform {

struct VirtualBusEntry {
  std::string folder;           // ROOT/NAME
  std::string serial;           // empty when it has none
  std::uint8_t openStatus = 0;  // what an open would return now: 0 opens
};

// The virtual devices of the bus ROOT, by folder name: every subfolder whose
// attached file says that one or more devices are attached (a missing file
// says one). Empty when ROOT is no folder.
std::vector<VirtualBusEntry> ListVirtualBus(const std::string& root);

}  // namespace retaillink::platform

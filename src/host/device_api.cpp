// The host API's version, statuses and errors, and its devices: listing,
// opening, connecting and closing.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/device_names.hpp"
#include "host/host_device.hpp"
#include "host/host_status.hpp"
#include "retaillink_host.h"

using retaillink::host::Fail;
using retaillink::host::OnHandle;
using retaillink::host::WithoutHandle;
namespace host = retaillink::host;

struct rl_device_list {
  std::vector<host::ListedDevice> devices;
  std::vector<rl_device_info> items;  // pointing into devices
};

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// The trace a handle writes: the caller's file, none for "", and for NULL
// the environment's, or the virtual device's own folder.
std::string TraceOf(const char* trace, const host::FoundDevice& found, bool isVirtual) {
  if (trace != nullptr) return trace;
  std::string fromEnvironment = Variable("RETAILLINK_TRACE");
  if (!fromEnvironment.empty()) return fromEnvironment;
  return isVirtual ? found.path + "/trace" : std::string();
}

}  // namespace

extern "C" {

RL_API const char* RL_CALL rl_version(void) { return RETAILLINK_VERSION_STRING; }

RL_API const char* RL_CALL rl_status_text(rl_status status) {
  // Each text is a whole literal, so it ends with its zero byte.
  return host::StatusText(host::EnumValue(status)).data();
}

RL_API const char* RL_CALL rl_error(const rl_device* device) {
  return device == nullptr ? host::ThreadError().c_str() : device->error.c_str();
}

RL_API rl_status RL_CALL rl_list(const char* bus, rl_device_list** list) {
  if (list != nullptr) *list = nullptr;
  return WithoutHandle([&] {
    if (list == nullptr) Fail(RL_BAD_INPUT, "rl_list: no place for the list (list is NULL)");
    const std::string name = bus == nullptr ? "hid" : bus;
    auto made = std::make_unique<rl_device_list>();
    if (name == "hid") {
      made->devices = host::ListHid();
    } else if (name.starts_with("virtual:") && name.size() > 8) {
      made->devices = host::ListVirtual(name.substr(8));
    } else {
      Fail(RL_BAD_INPUT, "'" + name + "' is no bus: give hid or virtual:BUS");
    }
    made->items.reserve(made->devices.size());
    for (const host::ListedDevice& d : made->devices) {
      made->items.push_back(rl_device_info{d.device.c_str(), d.path.c_str(), d.serial.c_str(),
                                           d.manufacturer.c_str(), d.product.c_str(), d.vendorId,
                                           d.productId, d.interfaceNumber, d.reason.empty() ? 1 : 0,
                                           d.errorCode, d.reason.c_str()});
    }
    *list = made.release();
    return RL_OK;
  });
}

RL_API size_t RL_CALL rl_list_count(const rl_device_list* list) {
  return list == nullptr ? 0 : list->items.size();
}

RL_API const rl_device_info* RL_CALL rl_list_item(const rl_device_list* list, size_t index) {
  if (list == nullptr || index >= list->items.size()) return nullptr;
  return &list->items[index];
}

RL_API void RL_CALL rl_list_free(rl_device_list* list) { delete list; }

RL_API rl_status RL_CALL rl_open(const char* device, const char* trace, rl_device** handle) {
  if (handle != nullptr) *handle = nullptr;
  return WithoutHandle([&] {
    if (handle == nullptr) Fail(RL_BAD_INPUT, "rl_open: no place for the handle (handle is NULL)");
    std::string text = device != nullptr ? device : Variable("RETAILLINK_DEVICE");
    if (text.empty()) text = "hid";
    const auto name = host::ParseDeviceName(text);
    if (!name)
      Fail(RL_BAD_INPUT, "'" + text + "' names no device: give " + std::string(host::kDeviceForms));
    const host::FoundDevice found = host::FindDevice(*name);
    if (found.status != RL_OK) Fail(found.status, found.words);
    const bool isVirtual = name->bus == host::DeviceName::Bus::kVirtual;
    std::unique_ptr<rl_device> made =
        host::MakeHandle(isVirtual, found.path, found.device, TraceOf(trace, found, isVirtual),
                         isVirtual && Variable("RETAILLINK_SLEEP") == "real");
    try {
      host::Connect(*made);
    } catch (const host::HostFailure& failure) {
      made->environment->FlushTrace();
      Fail(failure.status, found.device + ": " + failure.words);
    }
    made->environment->FlushTrace();
    made->error.clear();
    *handle = made.release();
    return RL_OK;
  });
}

RL_API rl_status RL_CALL rl_create(const char* device, const char* trace, rl_device** handle) {
  if (handle != nullptr) *handle = nullptr;
  return WithoutHandle([&] {
    if (handle == nullptr)
      Fail(RL_BAD_INPUT, "rl_create: no place for the handle (handle is NULL)");
    std::string text = device != nullptr ? device : Variable("RETAILLINK_DEVICE");
    if (text.empty()) text = "hid";
    const auto name = host::ParseDeviceName(text);
    if (!name)
      Fail(RL_BAD_INPUT, "'" + text + "' names no device: give " + std::string(host::kDeviceForms));
    std::unique_ptr<rl_device> made;
    if (name->bus == host::DeviceName::Bus::kHid) {
      made = host::MakeFindingHandle(*name, text, TraceOf(trace, host::FoundDevice{}, false));
    } else {
      // A virtual device is a folder, found now.
      const host::FoundDevice found = host::FindDevice(*name);
      if (found.status != RL_OK) Fail(found.status, found.words);
      made = host::MakeHandle(true, found.path, found.device, TraceOf(trace, found, true),
                              Variable("RETAILLINK_SLEEP") == "real");
    }
    *handle = made.release();
    return RL_OK;
  });
}

RL_API rl_status RL_CALL rl_close(rl_device* handle) {
  if (handle == nullptr) return RL_OK;
  if (handle->busy.exchange(true)) {
    return WithoutHandle([&]() -> rl_status {
      Fail(RL_BUSY, "the handle of " + handle->name + " is in use by another call: not closed");
    });
  }
  try {
    // The close is traced, as USB_Close's is.
    if (handle->watch->IsOpened()) handle->watch->Close();
  } catch (...) {
    // The handle goes whatever the close said.
  }
  delete handle;
  return RL_OK;
}

RL_API const char* RL_CALL rl_device_name(const rl_device* handle) {
  return handle == nullptr ? "" : handle->name.c_str();
}

RL_API rl_status RL_CALL rl_connect(rl_device* handle) {
  return OnHandle(handle, [](rl_device& d) {
    host::Connect(d);
    return RL_OK;
  });
}

RL_API rl_status RL_CALL rl_disconnect(rl_device* handle) {
  return OnHandle(handle, [](rl_device& d) {
    retaillink::link::USB_Close(*d.watch);
    return RL_OK;
  });
}

RL_API int RL_CALL rl_is_connected(const rl_device* handle) {
  return handle != nullptr && handle->watch->IsOpened() ? 1 : 0;
}

}  // extern "C"

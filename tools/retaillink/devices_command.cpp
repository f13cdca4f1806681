// devices: every attached device with the library's ids, with its path and
// strings and whether this user can open it; and the diagnosis that every
// subcommand gives when the device cannot be used.
#include <cstdio>

#include "commands.hpp"
#include "device_access.hpp"

namespace retaillink::tool {
namespace {

// A JSON string of UTF-8 text (the strings that hidapi gives, paths).
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // characters without this cast.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// For the plain listing: control characters become question marks, so a newline inside a device's
// string cannot split its line.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  return out + "\"";
}

// Pads to four digits, so 0x4b gives 004b; the buffer has room for the longest result, ffff and
// its terminator.
std::string Hex4(std::uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", v);
  return text;
}

// With --json the devices are one JSON array, [] when there is none.
void ListHid(bool json) {
  const std::vector<AttachedDevice> devices = ListHidDevices();
  if (json) std::printf("[");
  for (const AttachedDevice& d : devices) {
    const std::string canOpen = d.openError ? "no (" + SystemReason(d.openError) + ")" : "yes";
    if (json) {
      std::printf(
          "%s{\"device\":\"hid\",\"path\":%s,\"vendor_id\":\"%s\",\"product_id\":\"%s\","
          "\"serial\":%s,\"manufacturer\":%s,\"product\":%s,\"interface\":%d,\"can_open\":%s,"
          "\"open_error\":%s}",
          &d == &devices.front() ? "" : ",\n", JsonString(d.path).c_str(), Hex4(d.vendorId).c_str(),
          Hex4(d.productId).c_str(), JsonString(d.serial).c_str(),
          JsonString(d.manufacturer).c_str(), JsonString(d.product).c_str(), d.interfaceNumber,
          d.openError ? "false" : "true",
          d.openError ? JsonString(SystemReason(d.openError)).c_str() : "null");
    } else {
      std::printf(
          "%s  ids %s:%s  serial %s  manufacturer %s  product %s  interface %d  can open: %s\n",
          d.path.c_str(), Hex4(d.vendorId).c_str(), Hex4(d.productId).c_str(),
          Quoted(d.serial).c_str(), Quoted(d.manufacturer).c_str(), Quoted(d.product).c_str(),
          d.interfaceNumber, canOpen.c_str());
    }
  }
  if (json) std::printf("]\n");
  std::fflush(stdout);
  const Diagnosis diagnosis = DiagnoseHid(devices, InstalledUdevRules(), LookOnUsb());
  if (!diagnosis.usable) throw Failure{diagnosis.message, kExitNoDevice, diagnosis.hint};
}

void ListVirtual(const DeviceChoice& choice, bool json) {
  const VirtualState s = ReadVirtualState(choice.folder);
  const Diagnosis diagnosis = DiagnoseVirtual(s);
  if (json) {
    std::printf(
        "{\"device\":%s,\"folder\":%s,\"attached\":%llu,\"open_status\":%d,\"input_length\":%d,"
        "\"queued_reports\":%zu,\"received_files\":%zu,\"can_open\":%s}\n",
        JsonString(choice.value).c_str(), JsonString(s.folder).c_str(),
        static_cast<unsigned long long>(s.attached), s.openStatus, s.inputLength, s.queuedReports,
        s.receivedFiles, diagnosis.usable ? "true" : "false");
  } else {
    std::printf(
        "%s  attached %llu  open-status %d  input-length %d  queued input reports %zu  "
        "received files %zu  can open: %s\n",
        choice.value.c_str(), static_cast<unsigned long long>(s.attached), s.openStatus,
        s.inputLength, s.queuedReports, s.receivedFiles, VirtualCanOpen(s).c_str());
  }
  std::fflush(stdout);
  if (!diagnosis.usable) throw Failure{diagnosis.message, kExitNoDevice, diagnosis.hint};
}

}  // namespace

Failure DeviceFailure(Tool& tool, const std::string& context) {
  const DeviceChoice choice = tool.Device();
  Diagnosis d;
  if (choice.backend == DeviceChoice::Backend::kVirtual) {
    d = DiagnoseVirtual(ReadVirtualState(choice.folder));
  } else {
    d = DiagnoseHid(ListHidDevices(), InstalledUdevRules(), LookOnUsb());
  }
  return Failure{context.empty() ? d.message : context + ": " + d.message, kExitNoDevice, d.hint};
}

void RegisterDevicesCommand(CLI::App& app, Tool& tool) {
  auto json = std::make_shared<bool>(false);
  auto* cmd = app.add_subcommand(
      "devices",
      "List the attached devices with the library's ids and whether this user can open them");
  cmd->footer(
      std::string("devices exits with 0 when exactly one device is attached and this user "
                  "can open it, and with 3 otherwise; the list is printed either way.\n\n") +
      kExitCodeHelp);
  cmd->add_flag("--json", *json,
                "the devices as one JSON array ([] when none is attached); with the virtual "
                "device, one JSON object of its state");
  cmd->callback([&tool, json] {
    tool.CheckDevice();
    const DeviceChoice choice = tool.Device();
    if (choice.backend == DeviceChoice::Backend::kVirtual) {
      ListVirtual(choice, *json);
    } else {
      ListHid(*json);
    }
  });
}

}  // namespace retaillink::tool

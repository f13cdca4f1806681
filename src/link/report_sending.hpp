// How the sending functions send their reports: one at a time, each asked
// whether the device took it, counted in the caller's watch when there is
// one. Only the link's own functions use this.
#pragma once

#include <cstdint>
#include <span>

#include "link/device_link.hpp"

namespace retaillink::link {

// What a sending function is to send: its kind, its reports, the payload
// they carry, its command code and the file it announces or sends.
Sending Planned(SendKind kind, std::uint64_t reports, std::uint64_t bytes = 0,
                std::int32_t code = 0, const char* file = nullptr);

// One call of a sending function. It begins the sending in the watch and
// ends it when it is destroyed: complete when Complete was called, not
// taken after a report the device refused, failed otherwise (a read error,
// an exception that ends the function).
class SendingScope {
 public:
  SendingScope(LinkWatch* watch, Sending sending);
  ~SendingScope();
  SendingScope(const SendingScope&) = delete;
  SendingScope& operator=(const SendingScope&) = delete;

  // Sends one report that carries `payload` bytes of data (0 for a command
  // report). Before it, the stop point is asked (a Stopped may leave here);
  // after it, the report is counted. true when the device took it.
  bool Send(platform::CHIDDevice& device, const Report& report, std::uint64_t payload);
  // The same without the stop point: for the one report that completes an
  // exchange already under way (a listener's acknowledgement).
  bool SendWithoutStop(platform::CHIDDevice& device, const Report& report, std::uint64_t payload);
  // Sends a block as data reports of at most 59 bytes; true when the device
  // took every one.
  bool SendBlock(platform::CHIDDevice& device, std::span<const std::uint8_t> block);

  void Complete();

 private:
  LinkWatch* watch_;
  bool refused_ = false;
  bool complete_ = false;
};

}  // namespace retaillink::link

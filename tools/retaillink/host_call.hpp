// The tool's device calls on the host API: the device opened by its handle,
// and one call's events, which draw the progress bar, stop the call at its
// next stop point once SIGINT or SIGTERM came, and keep how far each part
// of the call got for the tool's words.
#pragma once

#include <cstdint>
#include <string>

#include "progress.hpp"
#include "retaillink_host.h"
#include "tool.hpp"

namespace retaillink::tool {

// Opens the tool's device (closing it first if open) and gives its handle;
// throws Failure with the device's diagnosis when it cannot be opened.
rl_device* OpenDevice(Tool& tool);

// The events of one call on the handle.
class HostCall {
 public:
  explicit HostCall(ProgressBar& progress);
  HostCall(const HostCall&) = delete;
  HostCall& operator=(const HostCall&) = delete;

  const rl_events* Events() const { return &events_; }

  // The command reports of the last run of them the device took (an
  // announcement's or the upload command's).
  std::uint64_t CommandsTaken() const { return commandsTaken_; }
  // Whether data reports of a file or block went out (taken or not).
  bool DataBegan() const { return dataBegan_; }
  // The signal that stopped the call, 0 when none did.
  int Signal() const { return signal_; }

 private:
  static int RL_CALL OnProgress(const rl_progress* progress, void* context);
  int On(const rl_progress& progress);

  ProgressBar& progress_;
  rl_events events_{};
  std::uint64_t commandsTaken_ = 0;
  bool dataBegan_ = false;
  bool barBegun_ = false;
  int signal_ = 0;
};

}  // namespace retaillink::tool

// The tool's device calls on the host API: the device opened by its handle,
// and one call's events, which draw the progress bar, stop the call at its
// next stop point once SIGINT or SIGTERM came, and keep how far each part
// of the call got for the tool's words.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "progress.hpp"
#include "retaillink_host.h"
#include "tool.hpp"

namespace retaillink::tool {

// Opens the tool's device (closing it first if open) and gives its handle;
// throws Failure with the device's diagnosis when it cannot be opened.
rl_device* OpenDevice(Tool& tool);

// The events of one call on the handle. The bar shows the checking and
// reading of a text file and the sending of each file ("sending big.bin").
class HostCall {
 public:
  using Clock = std::chrono::steady_clock;
  // deadline: the call is stopped too once it has passed.
  explicit HostCall(ProgressBar& progress, std::optional<Clock::time_point> deadline = {});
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
  // The phase of the last report the call sent (RL_PHASE_ANNOUNCING or
  // RL_PHASE_SENDING; 0 before any), and the file it belonged to ("" for
  // none).
  int SendPhase() const { return sendPhase_; }
  const std::string& SendFile() const { return sendFile_; }
  // Whether a report of the file went out (its announcement began).
  bool Reached(const std::string& file) const;
  // Whether the deadline stopped it.
  bool TimedOut() const { return timedOut_; }
  // Whether a data report went out that the device did not take (the last
  // one the call sent: a listener's acknowledgement, say).
  bool LastDataRefused() const { return lastDataRefused_; }
  // Forgets the counts, for the next call with the same events.
  void Reset();

 private:
  static int RL_CALL OnProgress(const rl_progress* progress, void* context);
  int On(const rl_progress& progress);

  ProgressBar& progress_;
  std::optional<Clock::time_point> deadline_;
  bool timedOut_ = false;
  bool lastDataRefused_ = false;
  std::uint64_t dataTaken_ = 0;
  rl_events events_{};
  std::uint64_t commandsTaken_ = 0;
  bool dataBegan_ = false;
  int barPhase_ = 0;  // the bar drawn: its phase and file
  std::string barFile_;
  int sendPhase_ = 0;
  std::string sendFile_;
  std::vector<std::string> reached_;
  int signal_ = 0;
};

}  // namespace retaillink::tool

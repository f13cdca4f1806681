#include "host_call.hpp"

#include <algorithm>
#include <new>

#include "commands.hpp"
#include "link_outcome.hpp"

namespace retaillink::tool {

rl_device* OpenDevice(Tool& tool) {
  rl_device* device = tool.Handle();
  const rl_status status = rl_connect(device);
  if (status == RL_OK) return device;
  if (status == RL_OUT_OF_MEMORY) throw std::bad_alloc();
  // A device the backend refuses for its report descriptor: the same words
  // on every backend (the open status says it).
  if (status == RL_OPEN_FAILED && rl_open_status(device) == RL_OPEN_NO_INPUT_REPORT)
    throw Failure{
        "the open failed: the device's report descriptor gives no input report 1, in which its "
        "records come (open status 2)",
        kExitNoDevice, "this is not the device the library is for, or its firmware is not"};
  // The library says which failure it was; the device's state tells the
  // rest, and what to do.
  throw DeviceFailure(tool, "");
}

HostCall::HostCall(ProgressBar& progress, std::optional<Clock::time_point> deadline)
    : progress_(progress), deadline_(deadline) {
  events_.progress = &HostCall::OnProgress;
  events_.context = this;
}

void HostCall::Reset() {
  commandsTaken_ = 0;
  dataBegan_ = false;
  lastDataRefused_ = false;
  dataTaken_ = 0;
  sendPhase_ = 0;
  sendFile_.clear();
  reached_.clear();
}

bool HostCall::Reached(const std::string& file) const {
  return std::find(reached_.begin(), reached_.end(), file) != reached_.end();
}

int RL_CALL HostCall::OnProgress(const rl_progress* progress, void* context) {
  return static_cast<HostCall*>(context)->On(*progress);
}

int HostCall::On(const rl_progress& p) {
  const char* file = p.file != nullptr ? p.file : "";
  if (p.phase == RL_PHASE_ANNOUNCING || p.phase == RL_PHASE_SENDING) {
    // A new file is noted once; the events of one file allocate nothing.
    if (sendFile_ != file || sendPhase_ == 0) {
      sendFile_ = file;
      if (!sendFile_.empty() && !Reached(sendFile_)) reached_.push_back(sendFile_);
    }
    sendPhase_ = p.phase;
  }
  if (p.phase == RL_PHASE_ANNOUNCING) commandsTaken_ = p.done;
  if (p.phase == RL_PHASE_SENDING) {
    // Each data report, taken or not, is told with the payload taken so
    // far: a report the device refused adds nothing.
    lastDataRefused_ = dataBegan_ ? p.done == dataTaken_ : p.done == 0;
    dataTaken_ = p.done;
    dataBegan_ = true;
  }
  if (p.phase == RL_PHASE_CHECKING || p.phase == RL_PHASE_READING || p.phase == RL_PHASE_SENDING) {
    if (barPhase_ != p.phase || barFile_ != file) {
      barPhase_ = p.phase;
      barFile_ = file;
      const char* verb = p.phase == RL_PHASE_CHECKING  ? "checking "
                         : p.phase == RL_PHASE_READING ? "reading "
                                                       : "sending ";
      progress_.Begin(verb + (barFile_.empty() ? std::string("the block") : barFile_), p.total);
    }
    progress_.Update(p.done);
  } else {
    progress_.Tick();
  }
  // The first SIGINT or SIGTERM stops the call at its next stop point.
  if (const int signal = StopSignal(); signal != 0) {
    signal_ = signal;
    return 1;
  }
  if (deadline_ && Clock::now() >= *deadline_) {
    timedOut_ = true;
    return 1;
  }
  return 0;
}

}  // namespace retaillink::tool

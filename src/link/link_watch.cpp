#include "link/link_watch.hpp"

#include <utility>

namespace retaillink::link {

void LinkWatch::StopPoint() {
  if (!StopRequested()) return;
  stopped_ = true;
  End(SendEnd::kStopped);
  throw Stopped();
}

void LinkWatch::Begin(Sending sending) {
  current_ = std::move(sending);
  current_.end = SendEnd::kRunning;
  current_.reportsTaken = 0;
  current_.bytesTaken = 0;
  running_ = true;
}

void LinkWatch::Count(bool taken, std::uint64_t payload) {
  if (!taken) return;
  ++current_.reportsTaken;
  current_.bytesTaken += payload;
}

void LinkWatch::End(SendEnd end) {
  if (!running_) return;
  running_ = false;
  current_.end = end;
  Ended(current_);
}

}  // namespace retaillink::link

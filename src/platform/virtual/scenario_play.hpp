// Where a scenario stands while the virtual device plays it: what the host
// has sent so far, which rules have fired, and what the fired actions left
// in force (refusals, a stall, a detach, an open status). Time is the
// device's clock: the pacing sleeps of the library and the waits of its
// reads, in milliseconds since the device was made.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/virtual/scenario.hpp"

namespace retaillink::platform {

class ScenarioPlay {
 public:
  // What an output report the device took was.
  enum class Sent { kCommand, kRepeat, kData, kAck, kOther };

  // Plays scenario from its start.
  void Start(Scenario scenario);
  // The same scenario from its start again.
  void Restart();
  // No scenario: nothing fires, nothing is in force.
  void Stop() { Start(Scenario{}); }

  // The actions of the rules that fire now, in the order of their lines.
  std::vector<const ScenarioAction*> Opened();
  std::vector<const ScenarioAction*> Took(Sent sent, std::uint8_t code);

  // An action's effects that stay in force. End clears them and stops
  // every rule.
  void Apply(const ScenarioAction& action, std::uint64_t now);

  // Whether the next output report is refused; uses one refusal.
  bool RefuseNext();
  bool HasOpenStatus() const { return hasOpenStatus_; }
  std::uint8_t OpenStatus() const { return openStatus_; }
  bool Detached(std::uint64_t now) const { return now < detachedUntil_; }
  // A read begins at now: how long it waits before the device answers
  // (0: at once), and the read is counted for a stall that waits for it.
  std::uint64_t ReadBegins(std::uint64_t now);

  // Where the play stands, as lines of text, so that it plays on in the
  // next process that loads the library: tag names the scenario (a digest
  // of its text). Restore takes back what Save gave for the same tag and
  // the same scenario, and leaves the play at its start for anything else.
  std::string Save(std::uint64_t tag, std::uint64_t now,
                   const std::vector<std::uint8_t>& last) const;
  bool Restore(std::string_view saved, std::uint64_t tag, std::uint64_t& now,
               std::vector<std::uint8_t>& last);

 private:
  std::vector<const ScenarioAction*> Fire(TriggerKind kind, std::uint8_t code);

  Scenario scenario_;
  std::vector<bool> fired_;
  bool ended_ = false;
  std::uint32_t opens_ = 0;
  std::uint32_t outputs_ = 0;
  std::uint32_t data_ = 0;
  std::uint32_t acks_ = 0;
  std::uint32_t commands_ = 0;
  std::array<std::uint32_t, 256> commandsOfCode_{};

  std::uint64_t refusals_ = 0;
  bool hasOpenStatus_ = false;
  std::uint8_t openStatus_ = 0;
  std::uint64_t detachedUntil_ = 0;
  bool stallWaits_ = false;       // a stall waits for its reads
  std::uint64_t stallAfter_ = 0;  // reads before it begins
  std::uint64_t stallLength_ = 0;
  std::uint64_t stalledUntil_ = 0;
};

}  // namespace retaillink::platform

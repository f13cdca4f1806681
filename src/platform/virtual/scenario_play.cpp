#include "platform/virtual/scenario_play.hpp"

#include <utility>

namespace retaillink::platform {

void ScenarioPlay::Start(Scenario scenario) {
  *this = ScenarioPlay{};
  scenario_ = std::move(scenario);
  fired_.assign(scenario_.rules.size(), false);
}

std::vector<const ScenarioAction*> ScenarioPlay::Fire(TriggerKind kind, std::uint8_t code) {
  std::vector<const ScenarioAction*> actions;
  if (ended_) return actions;
  for (std::size_t i = 0; i < scenario_.rules.size(); ++i) {
    const ScenarioRule& rule = scenario_.rules[i];
    if (fired_[i] || rule.when.kind != kind) continue;
    std::uint32_t seen = 0;
    switch (kind) {
      case TriggerKind::kOpen: seen = opens_; break;
      case TriggerKind::kOutput: seen = outputs_; break;
      case TriggerKind::kData: seen = data_; break;
      case TriggerKind::kAck: seen = acks_; break;
      case TriggerKind::kCommand:
        if (rule.when.anyCode) {
          seen = commands_;
        } else if (rule.when.code != code) {
          continue;
        } else {
          seen = commandsOfCode_[code];
        }
        break;
    }
    if (seen != rule.when.count) continue;
    fired_[i] = true;
    actions.push_back(&rule.then);
    // The rules after an end do not fire, not even on this report.
    if (rule.then.kind == ActionKind::kEnd) break;
  }
  return actions;
}

std::vector<const ScenarioAction*> ScenarioPlay::Opened() {
  ++opens_;
  return Fire(TriggerKind::kOpen, 0);
}

std::vector<const ScenarioAction*> ScenarioPlay::Took(Sent sent, std::uint8_t code) {
  ++outputs_;
  std::vector<const ScenarioAction*> actions = Fire(TriggerKind::kOutput, 0);
  std::vector<const ScenarioAction*> more;
  switch (sent) {
    case Sent::kCommand:
      ++commands_;
      ++commandsOfCode_[code];
      more = Fire(TriggerKind::kCommand, code);
      break;
    case Sent::kData:
      ++data_;
      more = Fire(TriggerKind::kData, 0);
      break;
    case Sent::kAck:
      ++acks_;
      more = Fire(TriggerKind::kAck, 0);
      break;
    case Sent::kRepeat:
    case Sent::kOther: break;
  }
  // The rules of the report's kind after those of its number; after an end
  // of the first, none.
  if (actions.empty() || actions.back()->kind != ActionKind::kEnd)
    actions.insert(actions.end(), more.begin(), more.end());
  return actions;
}

void ScenarioPlay::Apply(const ScenarioAction& action, std::uint64_t now) {
  switch (action.kind) {
    case ActionKind::kRefuse: refusals_ += action.value; break;
    case ActionKind::kStall:
      stallWaits_ = true;
      stallAfter_ = action.after;
      stallLength_ = action.value;
      break;
    case ActionKind::kDetach: detachedUntil_ = now + action.value; break;
    case ActionKind::kOpenStatus:
      hasOpenStatus_ = true;
      openStatus_ = static_cast<std::uint8_t>(action.value);
      break;
    case ActionKind::kEnd:
      ended_ = true;
      refusals_ = 0;
      hasOpenStatus_ = false;
      detachedUntil_ = 0;
      stallWaits_ = false;
      stalledUntil_ = 0;
      break;
    case ActionKind::kQueue:
    case ActionKind::kQueueFile:
    case ActionKind::kInput:
    case ActionKind::kInputFail: break;  // the device's input file
  }
}

bool ScenarioPlay::RefuseNext() {
  if (refusals_ == 0) return false;
  --refusals_;
  return true;
}

std::uint64_t ScenarioPlay::ReadBegins(std::uint64_t now) {
  if (stallWaits_) {
    if (stallAfter_ == 0) {
      stallWaits_ = false;
      stalledUntil_ = now + stallLength_;
    } else {
      --stallAfter_;
    }
  }
  return now < stalledUntil_ ? stalledUntil_ - now : 0;
}

}  // namespace retaillink::platform

#include "platform/virtual/scenario_play.hpp"

#include <sstream>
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
      // At once, or once K more reads have been answered.
      stallWaits_ = action.after > 0;
      stallAfter_ = action.after;
      stallLength_ = action.value;
      if (!stallWaits_) stalledUntil_ = now + action.value;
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

void ScenarioPlay::Restart() {
  Scenario scenario = std::move(scenario_);
  Start(std::move(scenario));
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

namespace retaillink::platform {
namespace {

std::string HexOf(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string ScenarioPlay::Save(std::uint64_t tag, std::uint64_t now,
                               const std::vector<std::uint8_t>& last) const {
  std::string s = "scenario " + std::to_string(tag) + "\n";
  s += "clock " + std::to_string(now) + "\n";
  s += "seen " + std::to_string(opens_) + " " + std::to_string(outputs_) + " " +
       std::to_string(data_) + " " + std::to_string(acks_) + " " + std::to_string(commands_) + "\n";
  for (std::size_t code = 0; code < commandsOfCode_.size(); ++code) {
    if (commandsOfCode_[code] != 0)
      s += "code " + std::to_string(code) + " " + std::to_string(commandsOfCode_[code]) + "\n";
  }
  s += "fired";
  for (std::size_t i = 0; i < fired_.size(); ++i) {
    if (fired_[i]) s += " " + std::to_string(i);
  }
  s += "\n";
  s += "force " + std::to_string(ended_ ? 1 : 0) + " " + std::to_string(refusals_) + " " +
       std::to_string(hasOpenStatus_ ? 1 : 0) + " " + std::to_string(openStatus_) + " " +
       std::to_string(detachedUntil_) + " " + std::to_string(stallWaits_ ? 1 : 0) + " " +
       std::to_string(stallAfter_) + " " + std::to_string(stallLength_) + " " +
       std::to_string(stalledUntil_) + "\n";
  s += "last " + HexOf(last) + "\n";
  return s;
}

bool ScenarioPlay::Restore(std::string_view saved, std::uint64_t tag, std::uint64_t& now,
                           std::vector<std::uint8_t>& last) {
  ScenarioPlay play;
  play.scenario_ = scenario_;
  play.fired_.assign(scenario_.rules.size(), false);
  std::uint64_t clock = 0;
  std::vector<std::uint8_t> lastTaken;
  bool tagged = false;
  std::istringstream in{std::string(saved)};
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    bool ok = true;
    if (key == "scenario") {
      std::uint64_t t = 0;
      ok = static_cast<bool>(words >> t) && t == tag;
      tagged = ok;
    } else if (key == "clock") {
      ok = static_cast<bool>(words >> clock);
    } else if (key == "seen") {
      ok = static_cast<bool>(words >> play.opens_ >> play.outputs_ >> play.data_ >> play.acks_ >>
                             play.commands_);
    } else if (key == "code") {
      std::size_t code = 0;
      std::uint32_t n = 0;
      ok = words >> code >> n && code < play.commandsOfCode_.size();
      if (ok) play.commandsOfCode_[code] = n;
    } else if (key == "fired") {
      for (std::size_t i; words >> i;) {
        if (i >= play.fired_.size()) return false;
        play.fired_[i] = true;
      }
    } else if (key == "force") {
      int ended = 0, hasStatus = 0, waits = 0;
      unsigned status = 0;
      ok = words >> ended >> play.refusals_ >> hasStatus >> status >> play.detachedUntil_ >>
               waits >> play.stallAfter_ >> play.stallLength_ >> play.stalledUntil_ &&
           status <= 255;
      play.ended_ = ended != 0;
      play.hasOpenStatus_ = hasStatus != 0;
      play.openStatus_ = static_cast<std::uint8_t>(status);
      play.stallWaits_ = waits != 0;
    } else if (key == "last") {
      std::string hex;
      words >> hex;
      ok = hex.size() % 2 == 0;
      for (std::size_t i = 0; ok && i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
        ok = high >= 0 && low >= 0;
        lastTaken.push_back(static_cast<std::uint8_t>(high << 4 | low));
      }
    }
    if (!ok) return false;
  }
  if (!tagged) return false;
  *this = std::move(play);
  now = clock;
  last = std::move(lastTaken);
  return true;
}

}  // namespace retaillink::platform

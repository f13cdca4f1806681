#include "platform/virtual/scenario.hpp"

#include <charconv>
#include <limits>
#include <optional>
#include <utility>

#include "platform/seams/hid_device.hpp"
#include "platform/virtual/record_reports.hpp"

namespace retaillink::platform {
namespace {

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) break;
    const std::size_t end = line.find_first_of(" \t", at);
    words.push_back(line.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) break;
    at = end;
  }
  return words;
}

// Decimal digits only (or 0x and hex digits where hex is allowed), within
// low to high.
std::optional<std::uint32_t> Number(std::string_view word, std::uint32_t low, std::uint32_t high,
                                    bool hexAllowed = false) {
  int base = 10;
  if (hexAllowed && word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    word.remove_prefix(2);
    base = 16;
  }
  if (word.empty() || word[0] == '+' || word[0] == '-') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, base);
  if (ec != std::errc() || end != word.data() + word.size() || value < low || value > high)
    return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hex digit pairs, split among the words anywhere between two bytes.
std::optional<std::vector<std::uint8_t>> HexBytes(const std::vector<std::string_view>& words,
                                                  std::size_t from) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = from; i < words.size(); ++i) {
    const std::string_view w = words[i];
    if (w.size() % 2 != 0) return std::nullopt;
    for (std::size_t k = 0; k < w.size(); k += 2) {
      const int high = HexDigit(w[k]);
      const int low = HexDigit(w[k + 1]);
      if (high < 0 || low < 0) return std::nullopt;
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
  }
  return bytes;
}

constexpr std::uint32_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

struct LineError {
  std::string reason;
};

using Words_ = std::vector<std::string_view>;

// The trigger's words, between "when" and "then".
std::variant<ScenarioTrigger, LineError> ParseTrigger(const Words_& w) {
  ScenarioTrigger t;
  if (w.empty()) return LineError{"no trigger between \"when\" and \"then\""};
  const std::string_view kind = w[0];
  std::size_t countAt = 1;
  if (kind == "open") {
    t.kind = TriggerKind::kOpen;
  } else if (kind == "data") {
    t.kind = TriggerKind::kData;
  } else if (kind == "ack") {
    t.kind = TriggerKind::kAck;
  } else if (kind == "command") {
    t.kind = TriggerKind::kCommand;
    if (w.size() < 2) return LineError{"\"command\" needs a code (0 to 255) or \"any\""};
    if (w[1] == "any") {
      t.anyCode = true;
    } else {
      const auto code = Number(w[1], 0, 255, true);
      if (!code) return LineError{"command code \"" + std::string(w[1]) + "\" is not 0 to 255"};
      t.code = static_cast<std::uint8_t>(*code);
    }
    countAt = 2;
  } else if (kind == "output") {
    t.kind = TriggerKind::kOutput;
    if (w.size() < 2) return LineError{"\"output\" needs the report's number"};
  } else {
    return LineError{"unknown trigger \"" + std::string(kind) +
                     "\" (open, command, data, ack or output)"};
  }
  if (w.size() > countAt + 1) return LineError{"too many words in the trigger"};
  if (w.size() == countAt + 1) {
    const auto n = Number(w[countAt], 1, kMaxCount);
    if (!n) return LineError{"\"" + std::string(w[countAt]) + "\" is no count from 1"};
    t.count = *n;
  }
  return t;
}

std::variant<ScenarioAction, LineError> ParseAction(const Words_& w) {
  ScenarioAction a;
  if (w.empty()) return LineError{"no action after \"then\""};
  const std::string_view kind = w[0];
  const std::size_t n = w.size();
  const auto one = [&](ActionKind k, std::uint32_t low,
                       std::uint32_t high) -> std::variant<ScenarioAction, LineError> {
    a.kind = k;
    if (n < 2) return LineError{"\"" + std::string(kind) + "\" needs a number"};
    const auto v = Number(w[1], low, high);
    if (!v)
      return LineError{"\"" + std::string(w[1]) + "\" is not " + std::to_string(low) + " to " +
                       std::to_string(high)};
    a.value = *v;
    return a;
  };
  if (kind == "queue" || kind == "input") {
    const bool queue = kind == "queue";
    if (!queue && n == 2 && w[1] == "fail") {
      a.kind = ActionKind::kInputFail;
      return a;
    }
    a.kind = queue ? ActionKind::kQueue : ActionKind::kInput;
    auto bytes = HexBytes(w, 1);
    if (!bytes) return LineError{"\"" + std::string(kind) + "\" takes hex byte pairs"};
    if (bytes->empty())
      return LineError{queue ? "\"queue\" needs the record's bytes" : "\"input\" needs a report"};
    if (queue && bytes->size() > kLongestRecord)
      return LineError{"a record of " + std::to_string(bytes->size()) +
                       " bytes needs more input reports than any listener reads (at most " +
                       std::to_string(kLongestRecord) + " bytes)"};
    if (!queue && bytes->size() > kMaxInputReportLength)
      return LineError{"an input report of " + std::to_string(bytes->size()) +
                       " bytes is longer than " + std::to_string(kMaxInputReportLength)};
    a.bytes = std::move(*bytes);
    return a;
  }
  if (kind == "queue-file") {
    a.kind = ActionKind::kQueueFile;
    if (n != 2) return LineError{"\"queue-file\" needs one file name"};
    const std::string_view name = w[1];
    // A name in the device's folder, and nothing else: the scenario
    // cannot reach any file outside it.
    if (name.size() > kMaxRecordFileName || name[0] == '.' ||
        name.find_first_of("/\\:") != std::string_view::npos)
      return LineError{"\"" + std::string(name.substr(0, 64)) +
                       "\" is no plain file name in the device's folder"};
    a.file = std::string(name);
    return a;
  }
  if (kind == "refuse") {
    auto r = one(ActionKind::kRefuse, 1, kMaxCount);
    if (std::holds_alternative<ScenarioAction>(r) && n != 2)
      return LineError{"too many words after \"refuse\""};
    return r;
  }
  if (kind == "detach") {
    auto r = one(ActionKind::kDetach, 0, kMaxCount);
    if (std::holds_alternative<ScenarioAction>(r) && n != 2)
      return LineError{"too many words after \"detach\""};
    return r;
  }
  if (kind == "open-status") {
    auto r = one(ActionKind::kOpenStatus, 0, 255);
    if (std::holds_alternative<ScenarioAction>(r) && n != 2)
      return LineError{"too many words after \"open-status\""};
    return r;
  }
  if (kind == "stall") {
    auto r = one(ActionKind::kStall, 1, kMaxCount);
    if (!std::holds_alternative<ScenarioAction>(r)) return r;
    a = std::get<ScenarioAction>(r);
    if (n == 2) return a;
    if (n != 4 || w[2] != "after") return LineError{"\"stall MS\" may end in \"after K\" only"};
    const auto after = Number(w[3], 0, kMaxCount);
    if (!after) return LineError{"\"" + std::string(w[3]) + "\" is no count of reads"};
    a.after = *after;
    return a;
  }
  if (kind == "end") {
    if (n != 1) return LineError{"\"end\" takes nothing after it"};
    a.kind = ActionKind::kEnd;
    return a;
  }
  return LineError{"unknown action \"" + std::string(kind) +
                   "\" (queue, queue-file, input, refuse, stall, detach, open-status or end)"};
}

std::variant<ScenarioRule, LineError> ParseRule(std::string_view line) {
  const Words_ w = Words(line);
  if (w[0] != "when") return LineError{"a rule begins with \"when\""};
  std::size_t then = 1;
  while (then < w.size() && w[then] != "then") ++then;
  if (then == w.size()) return LineError{"no \"then\" in the rule"};
  ScenarioRule rule;
  auto trigger = ParseTrigger(Words_(w.begin() + 1, w.begin() + static_cast<long>(then)));
  if (auto* e = std::get_if<LineError>(&trigger)) return *e;
  auto action = ParseAction(Words_(w.begin() + static_cast<long>(then) + 1, w.end()));
  if (auto* e = std::get_if<LineError>(&action)) return *e;
  rule.when = std::get<ScenarioTrigger>(trigger);
  rule.then = std::move(std::get<ScenarioAction>(action));
  return rule;
}

}  // namespace

std::string ScenarioError::Text() const {
  return line == 0 ? reason : "line " + std::to_string(line) + ": " + reason;
}

std::variant<Scenario, ScenarioError> ParseScenario(std::string_view text) {
  if (text.size() > kMaxScenarioBytes)
    return ScenarioError{0, "it holds " + std::to_string(text.size()) + " bytes, more than the " +
                                std::to_string(kMaxScenarioBytes) + " a scenario may have"};
  Scenario scenario;
  std::uint32_t number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    ++number;
    const std::size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? end : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    if (line.size() > kMaxLineBytes)
      return ScenarioError{number,
                           "the line is longer than " + std::to_string(kMaxLineBytes) + " bytes"};
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    for (const char c : line) {
      const auto u = static_cast<unsigned char>(c);
      if ((u < 0x20 && c != '\t') || u == 0x7F)
        return ScenarioError{number, "the scenario is not text (a control byte)"};
    }
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    auto rule = ParseRule(line);
    if (auto* e = std::get_if<LineError>(&rule)) return ScenarioError{number, std::move(e->reason)};
    std::get<ScenarioRule>(rule).line = number;
    scenario.rules.push_back(std::move(std::get<ScenarioRule>(rule)));
  }
  return scenario;
}

}  // namespace retaillink::platform

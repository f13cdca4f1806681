// The virtual device's scenario: rules "when the host sends this, the
// device does that", one a line, read from the folder's scenario file.
//
//   # a comment; blank lines are skipped
//   when TRIGGER then ACTION
//
// Triggers (N counts from 1 and defaults to 1; each rule fires once):
//   open [N]              the Nth open that succeeds
//   command CODE|any [N]  the Nth command report with that code (0 to 255,
//                         decimal or 0x hex), or of any code; a command
//                         report equal to the report taken just before it,
//                         with no report read between them, is a repeat
//                         and not counted again
//   data [N]              the Nth data report that is no acknowledgement
//   ack [N]               the Nth acknowledgement: a data report of four
//                         bytes while no announced file is being received
//   output N              the Nth output report the device takes
// Actions:
//   queue HEX...          a record (its bytes from buffer byte 2 on), cut
//                         into input reports with continuations
//   queue-file NAME       the same, the record's bytes from a file of the
//                         device's folder (a plain name, no path)
//   input HEX...|fail     one input report as it stands, or a failing read
//   refuse K              the next K output reports are refused
//   stall MS [after K]    after K more reads (default 0), no report is
//                         read for MS ms of the clock
//   detach MS             the device is unplugged: counted 0, its open
//                         handle lost, and attached again after MS ms
//   open-status S         every open returns S (0 to 255) from now on
//   end                   no rule fires any more; refusals, a stall, a
//                         detach and the open status of the scenario end
//
// The reader is bounded: a file larger than kMaxScenarioBytes, a line
// longer than kMaxLineBytes or a byte that is not text is refused with
// the line it is on, as is any form above that is not complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace retaillink::platform {

inline constexpr std::size_t kMaxScenarioBytes = 1u << 20;
inline constexpr std::size_t kMaxLineBytes = 8192;
inline constexpr std::size_t kMaxRecordFileName = 255;

enum class TriggerKind { kOpen, kCommand, kData, kAck, kOutput };
enum class ActionKind {
  kQueue,
  kQueueFile,
  kInput,
  kInputFail,
  kRefuse,
  kStall,
  kDetach,
  kOpenStatus,
  kEnd
};

struct ScenarioTrigger {
  TriggerKind kind = TriggerKind::kOpen;
  bool anyCode = false;     // command any
  std::uint8_t code = 0;    // command CODE
  std::uint32_t count = 1;  // the Nth
  bool operator==(const ScenarioTrigger&) const = default;
};

struct ScenarioAction {
  ActionKind kind = ActionKind::kEnd;
  std::vector<std::uint8_t> bytes;  // queue, input
  std::string file;                 // queue-file
  std::uint32_t value = 0;          // refuse K, stall MS, detach MS, open-status S
  std::uint32_t after = 0;          // stall ... after K
  bool operator==(const ScenarioAction&) const = default;
};

struct ScenarioRule {
  std::uint32_t line = 0;  // where it stands in the file
  ScenarioTrigger when;
  ScenarioAction then;
  bool operator==(const ScenarioRule&) const = default;
};

struct Scenario {
  std::vector<ScenarioRule> rules;
};

struct ScenarioError {
  std::uint32_t line = 0;  // 0: the file as a whole
  std::string reason;
  // "line 3: ..." or the reason alone.
  std::string Text() const;
};

std::variant<Scenario, ScenarioError> ParseScenario(std::string_view text);

}  // namespace retaillink::platform

// The scenario reader: the text of a scenario file to its rules, and every
// form it cannot read to the line and the reason.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "platform/virtual/scenario.hpp"

namespace retaillink::platform {
namespace {

// Parses a text meant to hold exactly one rule. A parse error or a wrong number of rules is
// recorded as a failure that does not stop the test, so a table loop goes on to its next case.
// ASSERT_ macros cannot stand here, since they return nothing and this function returns a rule.
ScenarioRule Only(const std::string& text) {
  auto parsed = ParseScenario(text);
  if (auto* e = std::get_if<ScenarioError>(&parsed)) {
    ADD_FAILURE() << text << ": " << e->Text();
    // The default rule stands in for the missing one; std::get below would throw on a variant that
    // holds an error.
    return {};
  }
  const auto& rules = std::get<Scenario>(parsed).rules;
  EXPECT_EQ(rules.size(), 1u) << text;
  // The size check above lets an empty list through, so it must not be indexed.
  return rules.empty() ? ScenarioRule{} : rules[0];
}

// The expected trigger. A code of -1 means that none was given and -2 stands for "any"; from 0 up
// it is the code itself. So When(TriggerKind::kCommand, 4, 10) is the fourth command with code 10,
// while -2 sets anyCode and leaves the code at 0.
ScenarioTrigger When(TriggerKind kind, std::uint32_t count = 1, int code = -1) {
  ScenarioTrigger t;
  t.kind = kind;
  t.count = count;
  t.anyCode = code == -2;
  t.code = code >= 0 ? static_cast<std::uint8_t>(code) : 0;
  return t;
}

// The expected action. Each form passes only what it uses and the rest stays zero or empty: "stall
// 9000 after 1" has value 9000 and after 1, while "queue 00 35 A7" has value 0 and three bytes.
ScenarioAction Then(ActionKind kind, std::uint32_t value = 0, std::vector<std::uint8_t> bytes = {},
                    std::string file = {}, std::uint32_t after = 0) {
  ScenarioAction a;
  a.kind = kind;
  a.value = value;
  a.bytes = std::move(bytes);
  a.file = std::move(file);
  a.after = after;
  return a;
}

// A count left out is 1. After "command" the first number is the code and the second the count;
// after the other triggers the only number is the count. The cases also cover hex codes, joined or
// spaced byte pairs, tabs, outer blanks, a trailing carriage return and the largest 32-bit count.
TEST(ScenarioReader, EveryTriggerAndActionForm) {
  const struct {
    std::string line;
    ScenarioTrigger when;
    ScenarioAction then;
  } cases[] = {
      {"when open then end", When(TriggerKind::kOpen), Then(ActionKind::kEnd)},
      {"when open 2 then open-status 7", When(TriggerKind::kOpen, 2),
       Then(ActionKind::kOpenStatus, 7)},
      {"when command 3 then queue 00 35 A7", When(TriggerKind::kCommand, 1, 3),
       Then(ActionKind::kQueue, 0, {0x00, 0x35, 0xA7})},
      {"when command 0x0a 4 then queue 0035a7", When(TriggerKind::kCommand, 4, 10),
       Then(ActionKind::kQueue, 0, {0x00, 0x35, 0xA7})},
      {"when command any then refuse 2", When(TriggerKind::kCommand, 1, -2),
       Then(ActionKind::kRefuse, 2)},
      {"  when\tdata 10 then detach 3000  ", When(TriggerKind::kData, 10),
       Then(ActionKind::kDetach, 3000)},
      {"when ack 5 then stall 2500", When(TriggerKind::kAck, 5), Then(ActionKind::kStall, 2500)},
      {"when ack then stall 9000 after 1", When(TriggerKind::kAck),
       Then(ActionKind::kStall, 9000, {}, {}, 1)},
      {"when output 4294967295 then input 01 02", When(TriggerKind::kOutput, 4294967295u),
       Then(ActionKind::kInput, 0, {0x01, 0x02})},
      {"when output 1 then input fail", When(TriggerKind::kOutput), Then(ActionKind::kInputFail)},
      {"when open then queue-file day-1.bin", When(TriggerKind::kOpen),
       Then(ActionKind::kQueueFile, 0, {}, "day-1.bin")},
      {"when open then detach 0\r", When(TriggerKind::kOpen), Then(ActionKind::kDetach, 0)},
  };
  for (const auto& c : cases) {
    const ScenarioRule rule = Only(c.line);
    EXPECT_EQ(rule.when, c.when) << c.line;
    EXPECT_EQ(rule.then, c.then) << c.line;
  }
}

TEST(ScenarioReader, CommentsAndBlankLinesAreSkippedAndRulesKeepTheirLines) {
  auto parsed =
      ParseScenario("# end of day\n\n  # indented\nwhen open then end\n\t\nwhen ack then end");
  ASSERT_TRUE(std::holds_alternative<Scenario>(parsed));
  const auto& rules = std::get<Scenario>(parsed).rules;
  // Stops the test before rules[0] and rules[1] could reach past the end.
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].line, 4u);
  EXPECT_EQ(rules[1].line, 6u);
  EXPECT_TRUE(std::get<Scenario>(ParseScenario("")).rules.empty());
}

TEST(ScenarioReader, EachFormItCannotReadGivesItsLineAndReason) {
  // Two hex digits make a byte, so this is 1800 bytes, one over the limit. The line has 3621
  // characters, well under the 8192 a line may have, so the record's own limit is what it meets.
  const std::string longRecord = "when open then queue " + std::string(2 * 1800, 'a');
  // 101 bytes, one more than an input report may have.
  const std::string longReport = "when open then input " + std::string(2 * 101, 'b');
  // The limits are tried one past their end: 256 for a byte, 4294967296 for a count, 8193
  // characters in a line. The "\x7f" literal is split before "ELF" because E is a hex digit and
  // would be read into the escape.
  const struct {
    // A std::string keeps its length, so the case ending in a zero byte reaches the reader whole.
    std::string text;
    // The whole message with its line number, except for the oversized scenario, whose message
    // names no line.
    std::string error;
  } cases[] = {
      {"open then end", "line 1: a rule begins with \"when\""},
      {"# x\nwhen open end", "line 2: no \"then\" in the rule"},
      {"when then end", "line 1: no trigger between \"when\" and \"then\""},
      {"when open then", "line 1: no action after \"then\""},
      {"when close then end",
       "line 1: unknown trigger \"close\" (open, command, data, ack or output)"},
      {"when command then end", "line 1: \"command\" needs a code (0 to 255) or \"any\""},
      {"when command 256 then end", "line 1: command code \"256\" is not 0 to 255"},
      {"when command -1 then end", "line 1: command code \"-1\" is not 0 to 255"},
      {"when output then end", "line 1: \"output\" needs the report's number"},
      {"when output 0 then end", "line 1: \"0\" is no count from 1"},
      {"when ack 4294967296 then end", "line 1: \"4294967296\" is no count from 1"},
      {"when data 1 2 then end", "line 1: too many words in the trigger"},
      {"when open then dance",
       "line 1: unknown action \"dance\" (queue, queue-file, input, refuse, "
       "stall, detach, open-status or end)"},
      {"when open then queue", "line 1: \"queue\" needs the record's bytes"},
      {"when open then queue 0g", "line 1: \"queue\" takes hex byte pairs"},
      {"when open then queue 012", "line 1: \"queue\" takes hex byte pairs"},
      {longRecord,
       "line 1: a record of 1800 bytes needs more input reports than any listener "
       "reads (at most 1799 bytes)"},
      {"when open then input", "line 1: \"input\" needs a report"},
      {longReport, "line 1: an input report of 101 bytes is longer than 100"},
      {"when open then queue-file ../secret",
       "line 1: \"../secret\" is no plain file name in the "
       "device's folder"},
      {"when open then queue-file /etc/passwd",
       "line 1: \"/etc/passwd\" is no plain file name in "
       "the device's folder"},
      {"when open then queue-file a b", "line 1: \"queue-file\" needs one file name"},
      {"when open then refuse", "line 1: \"refuse\" needs a number"},
      {"when open then refuse 0", "line 1: \"0\" is not 1 to 4294967295"},
      {"when open then refuse 1 2", "line 1: too many words after \"refuse\""},
      {"when open then stall 10 before 2", "line 1: \"stall MS\" may end in \"after K\" only"},
      {"when open then stall 10 after x", "line 1: \"x\" is no count of reads"},
      {"when open then detach 5s", "line 1: \"5s\" is not 0 to 4294967295"},
      {"when open then open-status 256", "line 1: \"256\" is not 0 to 255"},
      {"when open then end now", "line 1: \"end\" takes nothing after it"},
      {"when open then end\nwhen ack then end" + std::string(1, '\0'),
       "line 2: the scenario is not text (a control byte)"},
      {std::string("\x7f"
                   "ELF\x02\x01"),
       "line 1: the scenario is not text (a control byte)"},
      {std::string(8193, '#'), "line 1: the line is longer than 8192 bytes"},
      {std::string(kMaxScenarioBytes + 1, '\n'),
       "it holds 1048577 bytes, more than the 1048576 a scenario may have"},
  };
  for (const auto& c : cases) {
    auto parsed = ParseScenario(c.text);
    // Must stop the test, since std::get below throws when the text was accepted. Only 80
    // characters are printed, as one case is over a megabyte long.
    ASSERT_TRUE(std::holds_alternative<ScenarioError>(parsed)) << c.text.substr(0, 80);
    EXPECT_EQ(std::get<ScenarioError>(parsed).Text(), c.error) << c.text.substr(0, 80);
  }
}

}  // namespace
}  // namespace retaillink::platform

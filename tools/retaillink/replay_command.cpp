// replay: a trace taken with a device becomes the virtual device's scenario,
// which answers each output report of the host with the input reports that
// followed it in the trace; --check then holds the host's new output
// reports against the recorded ones and names the first that differs.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "commands.hpp"
#include "input_file.hpp"
#include "platform/seams/hid_device.hpp"
#include "platform/virtual/scenario.hpp"

namespace retaillink::tool {
namespace {

// A trace of a long day is large, but never this large; no trace line is
// longer than this.
constexpr std::uintmax_t kLongestTrace = 256u << 20;
constexpr std::size_t kLongestTraceLine = 512;

struct TraceLine {
  enum class Kind { kOut, kOutFail, kIn, kInFail, kOther };
  Kind kind = Kind::kOther;
  std::size_t number = 0;  // in its file, from 1
  std::string text;        // the line as it stands
  std::string hex;         // the report's bytes
};

bool IsHex(const std::string& s) {
  if (s.empty() || s.size() % 2 != 0) return false;
  for (const char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool IsDecimal(const std::string& s) {
  if (s.empty() || s.size() > 10) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Every line of a trace, each checked: a line of another kind, or bytes
// that are no report, make the whole trace unusable.
std::vector<TraceLine> ReadTrace(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) throw Failure{"cannot read " + path + ": " + ec.message(), kExitFailed};
  if (size > kLongestTrace)
    throw Failure{path + ": a trace of " + std::to_string(size) + " bytes is more than the " +
                      std::to_string(kLongestTrace) + " that replay reads",
                  kExitBadData};
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{"cannot read " + path + ": " + SystemReason(errno), kExitFailed};
  std::vector<TraceLine> lines;
  std::string text;
  std::size_t number = 0;
  const auto bad = [&](const std::string& why) {
    return Failure{path + ":" + std::to_string(number) + ": " + why, kExitBadData};
  };
  for (int c = in.get(); c != EOF || !text.empty(); c = in.get()) {
    if (c != '\n' && c != EOF) {
      if (text.size() == kLongestTraceLine) {
        ++number;
        throw bad("the line is longer than any trace line");
      }
      text += static_cast<char>(c);
      continue;
    }
    ++number;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    TraceLine line;
    line.number = number;
    line.text = text;
    const auto space = text.find(' ');
    const std::string word = text.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : text.substr(space + 1);
    const auto report = [&](TraceLine::Kind kind, const std::string& hex, std::size_t low,
                            std::size_t high) {
      if (!IsHex(hex) || hex.size() / 2 < low || hex.size() / 2 > high)
        throw bad("\"" + text.substr(0, 40) + "\" holds no report of " + std::to_string(low) +
                  " to " + std::to_string(high) + " bytes");
      line.kind = kind;
      line.hex = hex;
    };
    if (word == "out") {
      if (rest.rfind("fail ", 0) == 0) {
        report(TraceLine::Kind::kOutFail, rest.substr(5), platform::kReportSize,
               platform::kReportSize);
      } else {
        report(TraceLine::Kind::kOut, rest, platform::kReportSize, platform::kReportSize);
      }
    } else if (word == "in" && rest == "fail") {
      line.kind = TraceLine::Kind::kInFail;
    } else if (word == "in") {
      report(TraceLine::Kind::kIn, rest, platform::kMinInputReportLength,
             platform::kMaxInputReportLength);
    } else if (text == "pump" ||
               ((word == "count" || word == "open" || word == "close" || word == "sleep") &&
                IsDecimal(rest))) {
      line.kind = TraceLine::Kind::kOther;
    } else if (text.empty()) {
      throw bad("an empty line is no trace line");
    } else {
      throw bad("\"" + text.substr(0, 40) + "\" is no trace line");
    }
    lines.push_back(std::move(line));
    text.clear();
    if (c == EOF) break;
  }
  return lines;
}

struct ReplayOptions {
  std::string trace;
  bool check = false;
};

// The rules: the input reports before the first output report come when
// the device is first opened, those after the Nth report it took when it
// takes it; a report the device refused is refused again. Failed reads at
// the end of a run of input reports are left out: a read of an empty
// input fails anyway.
std::string ScenarioOf(const std::vector<TraceLine>& lines, const std::string& source,
                       std::size_t& answers, std::size_t& inputLength) {
  // The name stays on its comment line, whatever bytes it holds.
  std::string name = source;
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  std::string scenario = "# The replay of " + name + ", made by retaillink replay.\n";
  std::size_t taken = 0;
  std::vector<const TraceLine*> pending;  // input lines since the last output report
  const auto trigger = [&] {
    return taken == 0 ? std::string("when open then ")
                      : "when output " + std::to_string(taken) + " then ";
  };
  const auto flush = [&] {
    while (!pending.empty() && pending.back()->kind == TraceLine::Kind::kInFail) pending.pop_back();
    for (const TraceLine* in : pending) {
      scenario +=
          trigger() + (in->kind == TraceLine::Kind::kIn ? "input " + in->hex : "input fail") + "\n";
      ++answers;
    }
    pending.clear();
  };
  for (const TraceLine& line : lines) {
    switch (line.kind) {
      case TraceLine::Kind::kIn:
        inputLength = std::max(inputLength, line.hex.size() / 2);
        pending.push_back(&line);
        break;
      case TraceLine::Kind::kInFail: pending.push_back(&line); break;
      case TraceLine::Kind::kOut:
        flush();
        ++taken;
        break;
      case TraceLine::Kind::kOutFail:
        flush();
        scenario += trigger() + "refuse 1\n";
        break;
      case TraceLine::Kind::kOther: break;
    }
  }
  flush();
  return scenario;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw Failure{"cannot write " + path + ": " + SystemReason(errno), kExitFailed};
}

void RemoveIfThere(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec) throw Failure{"cannot remove " + path + ": " + ec.message(), kExitFailed};
}

std::vector<const TraceLine*> OutputReports(const std::vector<TraceLine>& lines) {
  std::vector<const TraceLine*> out;
  for (const TraceLine& l : lines) {
    if (l.kind == TraceLine::Kind::kOut || l.kind == TraceLine::Kind::kOutFail) out.push_back(&l);
  }
  return out;
}

void Replay(Tool& tool, const ReplayOptions& o) {
  const DeviceChoice choice = tool.Device();
  if (choice.backend != DeviceChoice::Backend::kVirtual)
    throw Failure{
        "the trace is replayed by the virtual device: give --device virtual:DIR (or set "
        "RETAILLINK_DEVICE=virtual:DIR)",
        kExitUsage};
  tool.CheckDevice();
  const std::string folder = choice.folder;
  const auto [tracePath, traceOrigin] = tool.TraceFile();
  const std::string hostTrace = tracePath.empty() ? folder + "/trace" : tracePath;
  const std::vector<TraceLine> recorded = ReadTrace(o.trace);

  if (!o.check) {
    std::size_t answers = 0, inputLength = platform::kMinInputReportLength;
    const std::string scenario = ScenarioOf(recorded, o.trace, answers, inputLength);
    if (scenario.size() > platform::kMaxScenarioBytes)
      throw Failure{o.trace + ": its replay needs a scenario of " +
                        std::to_string(scenario.size()) + " bytes, more than the " +
                        std::to_string(platform::kMaxScenarioBytes) + " a scenario may have",
                    kExitBadData, "replay a part of the trace: the lines from an open on"};
    // The run starts afresh: no input left over, no state of an earlier
    // scenario, an empty trace to hold the host's reports against.
    RemoveIfThere(folder + "/input");
    RemoveIfThere(folder + "/scenario-state");
    if (inputLength != platform::kMinInputReportLength) {
      WriteFile(folder + "/input-length", std::to_string(inputLength) + "\n");
    } else {
      RemoveIfThere(folder + "/input-length");
    }
    WriteFile(folder + "/scenario", scenario);
    WriteFile(hostTrace, "");
    const std::size_t reports = OutputReports(recorded).size();
    std::printf(
        "%s plays %s: %zu input report%s or failed read%s answer the host's %zu output "
        "report%s\nrun the host on --device virtual:%s, then: retaillink --device virtual:%s "
        "replay %s --check\n",
        (folder + "/scenario").c_str(), o.trace.c_str(), answers, answers == 1 ? "" : "s",
        answers == 1 ? "" : "s", reports, reports == 1 ? "" : "s", folder.c_str(), folder.c_str(),
        o.trace.c_str());
    return;
  }

  const std::vector<TraceLine> sent = ReadTrace(hostTrace);
  const auto want = OutputReports(recorded);
  const auto got = OutputReports(sent);
  for (std::size_t i = 0; i < want.size() || i < got.size(); ++i) {
    if (i < want.size() && i < got.size() && want[i]->hex == got[i]->hex) continue;
    std::string detail;
    if (i < want.size())
      detail +=
          o.trace + ":" + std::to_string(want[i]->number) + ": recorded " + want[i]->text + "\n";
    if (i < got.size())
      detail +=
          hostTrace + ":" + std::to_string(got[i]->number) + ": sent     " + got[i]->text + "\n";
    std::fputs(detail.c_str(), stdout);
    std::fflush(stdout);
    const std::string what =
        i >= got.size()
            ? "the host sent " + std::to_string(got.size()) +
                  " output reports: the trace's report " + std::to_string(i + 1) + " (line " +
                  std::to_string(want[i]->number) + " of " + o.trace + ") is missing"
        : i >= want.size()
            ? "the host sent more output reports than the " + std::to_string(want.size()) +
                  " of the trace: report " + std::to_string(i + 1) + " (line " +
                  std::to_string(got[i]->number) + " of " + hostTrace + ")"
            : "the host's output report " + std::to_string(i + 1) +
                  " differs from the one recorded at line " + std::to_string(want[i]->number) +
                  " of " + o.trace;
    throw Failure{what, kExitFailed};
  }
  std::printf("no difference: the host sent the %zu output reports of %s\n", want.size(),
              o.trace.c_str());
}

}  // namespace

void RegisterReplayCommand(CLI::App& app, Tool& tool) {
  auto o = std::make_shared<ReplayOptions>();
  auto* cmd = app.add_subcommand(
      "replay",
      "Make a trace's exchange the virtual device's scenario; with --check, compare the host's "
      "output reports with the recorded ones");
  cmd->add_option("TRACE", o->trace, "a trace taken with the device (RETAILLINK_TRACE, --trace)")
      ->required()
      ->check(ExistingInput().description(""));
  cmd->add_flag("--check", o->check,
                "compare the output reports of the host's run (the virtual device's trace) with "
                "the recorded ones; exit 1 at the first that differs");
  cmd->callback([&tool, o] { Replay(tool, *o); });
}

}  // namespace retaillink::tool

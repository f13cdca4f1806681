// listen: polls a listener, decodes each record and prints its fields, one
// record a line: tab-separated, or as JSON lines with named fields; texts
// are decoded from code page 936.
#include <array>
#include <charconv>
#include <cstdio>

#include "cli_errors.hpp"
#include "commands.hpp"
#include "json_text.hpp"
#include "link_outcome.hpp"
#include "records/record_codec.hpp"
#include "text_encoding.hpp"

namespace retaillink::tool {
namespace {

struct ListenOptions {
  std::string listener = "2";
  std::string position = "30";
  std::string decode = "transaction";
  std::int32_t layout = 1;
  int count = 1;
  int tries = 30;
  int timeout = 0;  // seconds; 0: none
  bool json = false;
};

// One read of the device waits at most this long for a report.
constexpr int kReadSeconds = 1;

using Fields = std::vector<std::string>;

// A field is closed by its separator, so a separator is expected after the last field too: with |
// as separator, "a||b|" gives "a", "" and "b". Bytes after the last separator belong to no field
// and are not returned.
Fields SplitFields(std::span<const std::uint8_t> text) {
  Fields fields;
  std::string current;
  for (std::uint8_t b : text) {
    if (b == records::kFieldSeparator) {
      fields.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(b);
    }
  }
  return fields;
}

// "   12.50" becomes "12.50", and a field of blanks only becomes empty.
std::string WithoutLeadingBlanks(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

// A text 3 whose tabs were written as separators comes back as several
// fields: the fixed fields after it say where it ends.
std::string JoinMiddle(const Fields& f, std::size_t from, std::size_t to) {
  // Takes the fields from from up to, but not including, to, and puts back the tabs between them.
  // With 13 transaction fields the range is 2 to 5, so fields 2, 3 and 4 become one text with two
  // tabs.
  std::string joined;
  for (std::size_t i = from; i < to; ++i) joined += (i > from ? "\t" : "") + f[i];
  // A text 3 of length 0 reads as three empty fields.
  return to - from == 3 && joined == "\t\t" ? std::string() : joined;
}

void Named(JsonLine& j, const Fields& f, const std::string& decode) {
  const std::size_t n = f.size();
  if (decode == "transaction" && n >= 11) {
    j.DeviceText("text1", f[0])
        .DeviceText("text2", f[1])
        .DeviceText("text3", JoinMiddle(f, 2, n - 8));
    j.DeviceText("text4", f[n - 8]).DeviceText("text5", f[n - 7]);
    j.Raw("value2", WithoutLeadingBlanks(f[n - 6])).Raw("value1", WithoutLeadingBlanks(f[n - 5]));
    j.Raw("number", f[n - 4]).Raw("kind", f[n - 3]).Raw("record_number", f[n - 2]);
    j.Text("date", f[n - 1]);
  } else if (decode == "k8" && n >= 15) {
    j.DeviceText("text1", f[0])
        .DeviceText("text2", f[1])
        .DeviceText("text3", JoinMiddle(f, 2, n - 12));
    j.DeviceText("text4", f[n - 12]).DeviceText("text5", f[n - 11]).DeviceText("text6", f[n - 10]);
    j.DeviceText("text7", f[n - 9]).DeviceText("text8", f[n - 8]);
    j.Raw("value2", WithoutLeadingBlanks(f[n - 7])).Raw("value1", WithoutLeadingBlanks(f[n - 6]));
    j.Raw("number", f[n - 5]).Raw("kind", f[n - 4]).Raw("record_number", f[n - 3]);
    j.Text("date", f[n - 2]).DeviceText("text7_tail", f[n - 1]);
  } else if (decode == "525" && n == 8) {
    j.DeviceText("text1", f[0]).DeviceText("text2", f[1]).DeviceText("tail_text", f[2]);
    j.Raw("value", WithoutLeadingBlanks(f[3])).Raw("number", f[4]).Raw("kind", f[5]);
    j.Raw("record_number", f[6]).Text("flag", f[7]);
  } else if (decode == "query" && n == 10) {
    j.DeviceText("text1", f[0]).DeviceText("text2", f[1]).DeviceText("text3", f[2]);
    j.Raw("kind", f[3]).Raw("parameter", f[4]).Raw("byte2", f[5]).Raw("byte6", f[6]);
    j.Text("date1", f[7]).Text("date2", f[8]).DeviceText("text4", f[9]);
  } else {
    std::vector<std::string> quoted, hex;
    for (const auto& s : f) {
      quoted.push_back(JsonQuote(UnicodeText(s)));
      hex.push_back(JsonQuote(
          HexString(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()))));
    }
    j.Array("fields", quoted).Array("fields_hex", hex);
  }
}

// The pos listener acknowledges with the record bytes at position and
// position + 1, which must both lie in the record buffer.
std::int32_t CheckedPosition(const std::string& text) {
  // In a buffer of 100 bytes the last index is 99, so position can be at most 98 for position + 1
  // to lie inside.
  constexpr std::int32_t kLast = static_cast<std::int32_t>(link::kListenerPOSBufferSize) - 2;
  std::int32_t position = -1;
  const char* end = text.data() + text.size();
  // from_chars accepts neither leading blanks nor a plus sign and reports numbers that do not fit.
  // It stops at the first character that is no digit, so "30x" parses as 30 but leaves stop before
  // end, which is refused below.
  const auto [stop, ec] = std::from_chars(text.data(), end, position);
  if (text.empty() || ec != std::errc() || stop != end || position < 0 || position > kLast)
    throw Failure{"--position must be a number from 0 to " + std::to_string(kLast) +
                      ": position and position + 1 must lie in the " +
                      std::to_string(link::kListenerPOSBufferSize) + "-byte record buffer (got " +
                      text + ")",
                  kExitUsage};
  return position;
}

// Decodes one record and prints it: a line of fields, or a JSON object.
void PrintRecord(const ListenOptions& o, std::span<const std::uint8_t> record, int length) {
  std::array<std::uint8_t, 4> head{};
  std::array<std::uint8_t, 1024> text{};
  std::size_t n = 0;
  records::QueryResult query = records::kQueryDecoded;
  if (o.decode == "transaction") {
    n = records::AnalyseData2(record, length, o.layout, head, text);
  } else if (o.decode == "k8") {
    n = records::AnalyseDataK8(record, length, o.layout, head, text);
  } else if (o.decode == "525") {
    n = records::AnalyseData525(record, length, 0, text);
  } else if (o.decode == "query") {
    const auto q = records::AnalyseQueryData(record, length, head, text);
    query = records::QueryResultOf(q);
    n = q.value_or(0);
  }
  const std::size_t shown = std::min<std::size_t>(static_cast<std::size_t>(length), record.size());
  const std::string hex = HexString(std::span(record).first(shown));
  const bool recognised = query == records::kQueryDecoded;
  if (o.decode == "raw" || !recognised) {
    const std::string error = recognised ? std::string() : Words(query);
    if (o.json) {
      JsonLine j;
      j.Text("decode", o.decode).Raw("length", std::to_string(length)).Text("record", hex);
      if (!recognised) j.Text("error", error);
      std::printf("%s\n", j.Finish().c_str());
    } else {
      std::printf("%d\t%s%s\n", length, hex.c_str(), recognised ? "" : ("\t" + error).c_str());
    }
    return;
  }
  const Fields fields = SplitFields(std::span(text).first(n));
  if (o.json) {
    JsonLine j;
    j.Text("decode", o.decode).Raw("length", std::to_string(length));
    Named(j, fields, o.decode);
    if (o.decode != "525") j.Text("head", HexString(head));
    std::printf("%s\n", j.Finish().c_str());
  } else {
    std::string line;
    // The texts in the terminal's character set, decoded from code page 936.
    for (std::size_t i = 0; i < fields.size(); ++i)
      line += (i ? "\t" : "") + TerminalText(fields[i]);
    std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
}

// The virtual device's reads wait for a record only with RETAILLINK_SLEEP=
// real; without it every poll of an empty input fails at once, and a
// listen without end would poll without pause, a core's worth of CPU and a
// growing trace.
void RefuseEndlessPolling(Tool& tool, const ListenOptions& o) {
  if (o.tries != 0 || tool.Device().backend != DeviceChoice::Backend::kVirtual ||
      platform::SettingsFromEnvironment().realSleep)
    return;
  throw Failure{
      "--tries 0 listens without end, but without RETAILLINK_SLEEP=real the virtual device's "
      "reads do not wait: a read of an empty input fails at once, so the listen would poll "
      "without pause",
      kExitUsage,
      "set RETAILLINK_SLEEP=real, with which a read waits up to 1 s for a record as the "
      "device's reads do; or give --tries N"};
}

std::string Records(int n) { return std::to_string(n) + (n == 1 ? " record" : " records"); }

void Listen(Tool& tool, const ListenOptions& o) {
  const std::int32_t position = CheckedPosition(o.position);
  RefuseEndlessPolling(tool, o);
  const StopOnSignals signals;
  std::optional<ToolWatch::Clock::time_point> deadline;
  if (o.timeout > 0) deadline = ToolWatch::Clock::now() + std::chrono::seconds(o.timeout);
  ToolWatch watch(deadline);
  Connect(tool);
  const link::LinkServices link = tool.Link();
  std::array<std::uint8_t, link::kListenerPOSBufferSize> record{};
  int records = 0;
  try {
    for (int failures = 0; records < o.count && (o.tries == 0 || failures < o.tries);) {
      record.fill(0);
      int length = -1;
      if (o.listener == "2") {
        length = link::Listener2(link.device, link.clock, record.data(), &watch);
      } else if (o.listener == "3t") {
        length = link::Listener3t(link.device, record.data(), &watch);
      } else if (o.listener == "usbcmd") {
        length = link::ListenerUSBCMD(link.device, record.data(), &watch);
      } else {
        length = link::ListenerPOS(link.device, record.data(), position, &watch);
      }
      tool.Flush();
      if (length == link::kNoRecord) {
        ++failures;
        continue;
      }
      failures = 0;
      ++records;
      PrintRecord(o, record, length);
      if (o.listener != "usbcmd" && watch.Current().kind == link::SendKind::kAcknowledgement &&
          watch.Current().end == link::SendEnd::kNotTaken)
        std::fprintf(stderr,
                     "retaillink: listen: warning: the device did not take the acknowledgement "
                     "of record %d; it sends a record it did not see acknowledged again\n",
                     records);
    }
  } catch (const link::Stopped&) {
    tool.Flush();
    std::fflush(stdout);
    const std::string read = Records(records) + " of " + std::to_string(o.count) + " read";
    if (watch.StopCause() == ToolWatch::Cause::kDeadline)
      throw Failure{"listen: " + read + "; the time-out of " + std::to_string(o.timeout) +
                    " s ran out"};
    throw Failure{"listen: stopped by " + SignalName(watch.Signal()) + ": " + read +
                      " (a record under way when it came is not acknowledged: the device "
                      "sends it again)",
                  StopExitCode(watch.Signal())};
  }
  if (records < o.count)
    throw Failure{"listen: " + std::to_string(records) + " of " + std::to_string(o.count) +
                  " records read; the listener got nothing in " + std::to_string(o.tries) +
                  " polls in a row (" + Words(link::kNoRecord) + ")"};
}

}  // namespace

void RegisterListenCommand(CLI::App& app, Tool& tool) {
  auto o = std::make_shared<ListenOptions>();
  auto* cmd =
      app.add_subcommand("listen", "Read records from the device, acknowledge and decode them");
  cmd->add_option("--listener", o->listener, "2, 3t, usbcmd or pos (default 2)")
      ->check(CLI::IsMember({"2", "3t", "usbcmd", "pos"}));
  cmd->add_option("--position", o->position,
                  "acknowledgement position for the pos listener, 0 to 1799 (default 30)")
      ->type_name("INT");
  cmd->add_option("--decode", o->decode, "transaction, k8, 525, query or raw (default transaction)")
      ->check(CLI::IsMember({"transaction", "k8", "525", "query", "raw"}));
  cmd->add_option("--layout", o->layout, "record layout of transaction and k8 records (default 1)");
  cmd->add_option("--count", o->count, "records to read (default 1)")->check(AtLeast(1));
  cmd->add_option("--tries", o->tries,
                  "polls without a record before giving up; 0: never (the virtual device needs "
                  "RETAILLINK_SLEEP=real for it) (default 30)")
      ->check(AtLeast(0));
  cmd->add_option("--timeout", o->timeout,
                  "give up after SECONDS in all, records or not (default: no time-out)")
      ->type_name("SECONDS")
      ->check(AtLeast(1));
  cmd->add_flag("--json", o->json, "one JSON object per record, with named fields");
  cmd->footer(
      "A poll is one call of the listener: its read waits at most 1 s for a report, and a "
      "record longer than one report waits for its continuation too, up to 10 more reads (30 "
      "for pos). With the defaults (--listener 2 --tries 30 --count 1) a device that sends "
      "nothing is given up after about 30 s; one that stops in the middle of its records after "
      "at most about 5.5 minutes (30 polls of 11 reads; 15.5 minutes for pos). --timeout "
      "SECONDS bounds it: the time-out is looked at before every read, so the listen ends at "
      "most about 1 s after it. SIGINT (Ctrl-C) or SIGTERM stop it before the next read "
      "(exit 130 or 143).\n\n" +
      std::string(kExitCodeHelp));
  cmd->callback([&tool, o] { Listen(tool, *o); });
}

}  // namespace retaillink::tool

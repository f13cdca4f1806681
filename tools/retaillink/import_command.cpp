// import base|bill|goods|goods-k8 FILE: prepares the host text file as the
// device's import reads it (text_preparation: separators, quotes, line
// ends, character sets, amounts, lengths, rows), refuses it with line,
// column and the way out where it would not reach the device as meant,
// runs the import with a progress bar while the text file is read and
// while each device file is sent, then prints a summary of the lines read
// and of every device file. --check stops after the check; --json prints
// the summary as one JSON object.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <optional>

#include "amount_options.hpp"
#include "commands.hpp"
#include "host_call.hpp"
#include "import/result_codes.hpp"
#include "json_text.hpp"
#include "link_outcome.hpp"
#include "text_encoding.hpp"

namespace retaillink::tool {
namespace {

struct ImportOptions {
  std::string kind;
  std::string file;
  bool header = false;
  std::string separator;  // "" when not given: found from the first lines
  std::vector<std::int32_t> codes;
  std::int32_t tag = 0;
  bool buildOnly = false;
  std::string newline;   // "" when not given: found from the first lines
  std::string encoding;  // "" when not given: found (byte order mark, UTF-8)
  bool quotes = false, noQuotes = false;
  AmountOptions amounts;
  bool cut = false;
  bool skipBlank = false;
  bool allowEmpty = false;
  bool check = false;
  bool json = false;
};

struct KindInfo {
  std::string letters;                 // the device files, in download order
  std::vector<std::int32_t> defaults;  // their command codes, when not given
};

KindInfo Kind(const std::string& kind) {
  if (kind == "base") return {"D", {}};
  if (kind == "bill") return {"B", {}};
  if (kind == "goods") return {"GIL", {1, 4, 5}};
  return {"GI", {1, 4}};  // goods-k8
}

// The separators by their names, as --separator takes them.
std::uint8_t SeparatorByte(const std::string& given) {
  if (given == "tab" || given == "\\t") return '\t';
  if (given == "space") return ' ';
  if (given == "comma") return ',';
  if (given == "semicolon") return ';';
  if (given == "bar") return '|';
  const auto b = static_cast<unsigned char>(given.empty() ? 0 : given[0]);
  if (given.size() != 1 || b == '\r' || b == '\n' || b == '"' || b == 0 || b >= 0x80)
    throw Failure{
        "--separator takes one character (or tab, space, comma, semicolon, bar); not a "
        "quote, a line end or a byte above ASCII",
        kExitUsage};
  return b;
}

rl_import_kind KindOf(const std::string& kind) {
  if (kind == "base") return RL_IMPORT_BASE;
  if (kind == "bill") return RL_IMPORT_BILL;
  if (kind == "goods") return RL_IMPORT_GOODS;
  return RL_IMPORT_GOODS_K8;
}

// The request of the options; the codes are the kind's own when not given.
rl_import_request RequestOf(const ImportOptions& o) {
  rl_import_request r;
  rl_import_request_init(&r, KindOf(o.kind), o.file.c_str());
  r.header = o.header ? 1 : 0;
  if (!o.separator.empty()) r.separator = SeparatorByte(o.separator);
  for (std::size_t i = 0; i < o.codes.size() && i < 3; ++i) r.codes[i] = o.codes[i];
  r.code_count = o.codes.size();
  r.tag = o.tag;
  r.build_only = o.buildOnly ? 1 : 0;
  if (o.newline == "auto") r.line_ends = RL_LINE_ENDS_ANY;
  if (o.newline == "lf") r.line_ends = RL_LINE_ENDS_LF;
  if (o.newline == "crlf") r.line_ends = RL_LINE_ENDS_CRLF;
  if (o.newline == "cr") r.line_ends = RL_LINE_ENDS_CR;
  if (o.encoding == "utf-8") r.encoding = RL_ENCODING_UTF8;
  if (o.encoding == "cp936") r.encoding = RL_ENCODING_CP936;
  if (o.encoding == "utf-16le") r.encoding = RL_ENCODING_UTF16LE;
  if (o.encoding == "utf-16be") r.encoding = RL_ENCODING_UTF16BE;
  if (o.quotes && o.noQuotes)
    throw Failure{"--quotes and --no-quotes cannot be given together", kExitUsage};
  if (o.quotes) r.quoting = RL_QUOTES_READ;
  if (o.noQuotes) r.quoting = RL_QUOTES_AS_DATA;
  const prepare::AmountRules amounts = AmountRulesOf(o.amounts);
  r.decimal_comma = amounts.decimalComma ? 1 : 0;
  r.thousands = amounts.thousands ? static_cast<unsigned char>(*amounts.thousands) : 0;
  if (amounts.decimals == prepare::ExtraDecimals::kRound) r.decimals = RL_DECIMALS_ROUND;
  if (amounts.decimals == prepare::ExtraDecimals::kCut) r.decimals = RL_DECIMALS_CUT;
  r.cut = o.cut ? 1 : 0;
  r.skip_blank = o.skipBlank ? 1 : 0;
  r.allow_empty = o.allowEmpty ? 1 : 0;
  r.check_only = o.check ? 1 : 0;
  r.codes_only = TerminalShowsUtf8() ? 0 : 1;
  return r;
}

// An import's result, freed with the import.
struct ResultOwner {
  rl_import_result* result = nullptr;
  ~ResultOwner() { rl_import_free(result); }
};

// The findings kept, in the order found.
std::vector<const rl_finding*> Kept(const rl_import_result* r) {
  std::vector<const rl_finding*> kept;
  for (std::size_t i = 0; i < rl_import_finding_count(r); ++i)
    kept.push_back(rl_import_finding_at(r, i));
  return kept;
}

// Where a finding is, for its line: "goods.csv, line 7, column 6: amount6
// '12,80' has ...".
std::string Located(const std::string& file, const rl_finding& f) {
  std::string where = file;
  if (f.line > 0) where += ", line " + std::to_string(f.line);
  if (f.column > 0)
    where += ", column " + std::to_string(f.column);
  else if (f.character > 0)
    where += ", column " + std::to_string(f.character);
  if (f.line == 0 && f.column == 0 && f.character == 0) return where + " " + f.what;
  return where + ": " + f.what;
}

// A warning as it is printed: its place, its words and what to do.
std::string WarningLine(const std::string& file, const rl_finding& f) {
  const std::string hint = f.hint;
  // The line feed that the device reads as a byte keeps its words of old.
  if (f.kind == RL_FINDING_LINE_FEED_AS_DATA)
    return "line " + std::to_string(f.line) + " of " + file + " " + f.what + ": " + hint;
  return Located(file, f) + (hint.empty() ? "" : ": " + hint);
}

void Warn(const std::string& text) {
  std::fprintf(stderr, "retaillink: import: warning: %s\n", text.c_str());
}

// The warnings, at most those kept of each kind, then how many more.
void PrintWarnings(const rl_import_result* r, const std::string& file) {
  std::map<int, std::pair<std::uint64_t, const char*>> shown;
  for (const rl_finding* f : Kept(r)) {
    if (f->severity != RL_WARNING) continue;
    Warn(WarningLine(file, *f));
    auto& [n, name] = shown[f->kind];
    ++n;
    name = f->name;
  }
  for (const auto& [kind, seen] : shown) {
    const std::uint64_t all = rl_import_count_of(r, static_cast<rl_finding_kind>(kind));
    if (all > seen.first)
      Warn("and " + std::to_string(all - seen.first) + " more like it (" + seen.second +
           "); --check lists the findings");
  }
}

// The one line and hint of a refusal: the first one found.
[[noreturn]] void Refuse(const rl_import_result* r, const std::string& file,
                         const std::string& given) {
  const rl_finding* f = rl_import_first_refusal(r);
  if (f == nullptr) throw Failure{"import: " + file + " is refused", kExitBadData};
  // A separator option that cannot work is the command line's fault.
  const bool separator = f->kind == RL_FINDING_SEPARATOR_UNUSED;
  const int exitCode = separator ? kExitUsage : kExitBadData;
  std::string hint = f->hint;
  const std::uint64_t more = rl_import_refusals(r) - 1;
  if (more > 0)
    hint += (hint.empty() ? "" : "\n") + std::to_string(more) + " more finding" +
            (more == 1 ? "" : "s") + " refuse the file: --check lists them";
  if (separator) throw Failure{"import: --separator " + given + " " + f->what, exitCode, hint};
  throw Failure{"import: " + Located(file, *f), exitCode, hint};
}

std::string Plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The options that change how the file is read, as given: "(read with
// --newline lf, --encoding utf-8)".
std::string ReadWith(const ImportOptions& o) {
  std::vector<std::string> given;
  if (!o.newline.empty()) given.push_back("--newline " + o.newline);
  if (!o.encoding.empty()) given.push_back("--encoding " + o.encoding);
  if (o.quotes) given.push_back("--quotes");
  if (o.noQuotes) given.push_back("--no-quotes");
  if (o.amounts.decimalComma) given.push_back("--decimal-comma");
  if (!o.amounts.thousands.empty()) given.push_back("--thousands " + o.amounts.thousands);
  if (!o.amounts.decimals.empty()) given.push_back("--decimals " + o.amounts.decimals);
  if (o.cut) given.push_back("--cut");
  if (o.skipBlank) given.push_back("--skip-blank");
  std::string how;
  for (const std::string& g : given) how += (how.empty() ? "" : ", ") + g;
  return how.empty() ? "" : " (read with " + how + ")";
}

std::string SeparatorName(std::uint8_t b) {
  switch (b) {
    case '\t': return "tab";
    case ',': return "comma";
    case ';': return "semicolon";
    case '|': return "bar";
    case ' ': return "space";
    default: return std::string(1, static_cast<char>(b));
  }
}

std::string FindingJson(const std::string& file, const rl_finding& f) {
  const std::string columnName = f.column_name, hint = f.hint, deviceGets = f.device_gets;
  JsonLine j;
  j.Text("kind", f.name)
      .Text("severity", f.severity == RL_REFUSAL ? "refusal" : "warning")
      .Raw("line", f.line ? std::to_string(f.line) : "")
      .Raw("column", f.column ? std::to_string(f.column) : "")
      .Raw("character", f.character ? std::to_string(f.character) : "")
      .Raw("column_name", columnName.empty() ? "" : JsonQuote(columnName))
      .Text("what", f.what)
      .Raw("hint", hint.empty() ? "" : JsonQuote(hint))
      .Raw("device_gets", deviceGets.empty() ? "" : JsonQuote(deviceGets))
      .Raw("other_line", f.other_line ? std::to_string(f.other_line) : "")
      .Text("message",
            f.kind == RL_FINDING_LINE_FEED_AS_DATA ? WarningLine(file, f) : Located(file, f));
  return j.Finish();
}

// The kind's name, as its findings give it ("decimal-comma"): the first of
// each kind is always kept.
std::string KindName(const rl_import_result* r, rl_finding_kind kind) {
  for (const rl_finding* f : Kept(r))
    if (f->kind == kind) return f->name;
  return std::to_string(static_cast<int>(kind));
}

// The reports of an announcement.
constexpr std::uint64_t kAnnouncementReports = 3;

struct DeviceFileState {
  std::string name;
  std::uint64_t bytes = 0;
  std::int32_t code = 0;
  std::string state;
  std::optional<SentPart> sent;  // its transfer, when it began
};

// The device file of that name in the result; nullptr when the result has
// none (the import stopped before they were built).
const rl_import_file* FileOf(const rl_import_result* r, const std::string& name) {
  for (std::size_t i = 0; i < rl_import_file_count(r); ++i)
    if (const rl_import_file* f = rl_import_file_at(r, i); name == f->name) return f;
  return nullptr;
}

// The transfer of a file's data reports, once its announcement was taken
// whole: what the device took of the file, without the announcement.
std::optional<SentPart> Transfer(const rl_import_file* f) {
  if (f == nullptr || f->size == 0 || f->transfer.reports < kAnnouncementReports)
    return std::nullopt;
  SentPart s;
  s.kind = SentPart::Kind::kFile;
  s.file = f->name;
  s.reports = f->transfer.reports_total - kAnnouncementReports;
  s.reportsTaken = f->transfer.reports - kAnnouncementReports;
  s.bytes = f->transfer.bytes_total;
  s.bytesTaken = f->transfer.bytes;
  s.complete = f->sent != 0;
  return s;
}

// The sending that ended the download (not taken, or stopped): the file's
// announcement or its data reports, as the call's last report says.
SentPart Current(const HostCall& call, const rl_import_result* r) {
  const rl_import_file* f = FileOf(r, call.SendFile());
  if (call.SendPhase() == RL_PHASE_SENDING && f != nullptr) {
    if (std::optional<SentPart> data = Transfer(f)) return *data;
  }
  SentPart s;
  s.kind = SentPart::Kind::kAnnouncement;
  s.file = call.SendFile();
  s.reports = kAnnouncementReports;
  s.reportsTaken = call.CommandsTaken();
  return s;
}

// Each device file as the download left it: sent whole, in part (the
// device took some of its reports), not sent, or empty.
std::vector<DeviceFileState> FileStates(const std::vector<std::string>& names,
                                        const std::vector<std::int32_t>& codes,
                                        const rl_import_result* r) {
  std::vector<DeviceFileState> states;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(names[i], ec);
    const rl_import_file* f = FileOf(r, names[i]);
    DeviceFileState d{names[i], ec ? 0 : size, codes[i], "not sent", Transfer(f)};
    if (!ec && size == 0) {
      d.state = "empty, not sent";
    } else if (d.sent && d.sent->complete) {
      d.state = "sent";
    } else if (d.sent && d.sent->bytesTaken > 0) {
      d.state = "partly sent";
    }
    states.push_back(d);
  }
  return states;
}

// Where the download stands, file by file, once it has stopped: which
// device files the device got whole, which not at all.
std::string DownloadState(const HostCall& call, const rl_import_result* r,
                          const std::vector<std::string>& deviceFiles) {
  std::string whole, none;
  for (const std::string& name : deviceFiles) {
    const rl_import_file* f = FileOf(r, name);
    if (f && f->size > 0 && f->sent) {
      whole += (whole.empty() ? "" : ", ") + name;
    } else if (!call.Reached(name)) {
      none += (none.empty() ? "" : ", ") + name;
    }
  }
  std::string state = whole.empty() ? "no file was sent whole" : "sent whole: " + whole;
  if (!none.empty()) state += "; not sent: " + none;
  return state + " (the device files stay on disk)";
}

std::string SummaryJson(const ImportOptions& o, const rl_import_result* r, std::int64_t linesRead,
                        const std::vector<DeviceFileState>& files, bool sent) {
  std::vector<std::string> findings;
  for (const rl_finding* f : Kept(r)) findings.push_back(FindingJson(o.file, *f));
  JsonLine counts;
  for (int k = RL_FINDING_NOT_A_REGULAR_FILE; k <= RL_FINDING_EXTRA_COLUMNS; ++k) {
    const auto kind = static_cast<rl_finding_kind>(k);
    if (const std::uint64_t n = rl_import_count_of(r, kind); n > 0)
      counts.Raw(KindName(r, kind), std::to_string(n));
  }
  std::vector<std::string> deviceFiles;
  for (const DeviceFileState& d : files)
    deviceFiles.push_back(
        JsonLine()
            .Text("name", d.name)
            .Raw("bytes", std::to_string(d.bytes))
            .Raw("code", std::to_string(d.code))
            .Text("state", d.state)
            .Raw("reports", d.sent ? std::to_string(d.sent->reports) : "")
            .Raw("reports_taken", d.sent ? std::to_string(d.sent->reportsTaken) : "")
            .Raw("bytes_taken", d.sent ? std::to_string(d.sent->bytesTaken) : "")
            .Finish());
  const rl_detection* d = rl_import_detection(r);
  const char* encoding = d->encoding == RL_ENCODING_UTF8      ? "utf-8"
                         : d->encoding == RL_ENCODING_UTF16LE ? "utf-16le"
                         : d->encoding == RL_ENCODING_UTF16BE ? "utf-16be"
                                                              : "cp936";
  const bool refused = rl_import_refusals(r) > 0;
  return JsonLine()
      .Text("file", o.file)
      .Text("kind", o.kind)
      .Raw("check", o.check ? "true" : "false")
      .Raw("refused", refused ? "true" : "false")
      .Raw("lines_read", linesRead >= 0 ? std::to_string(linesRead) : "")
      .Raw("records", std::to_string(rl_import_records(r)))
      .Raw("skipped", std::to_string(rl_import_skipped(r)))
      .Raw("header", o.header ? "true" : "false")
      .Text("separator", SeparatorName(static_cast<std::uint8_t>(d->separator)))
      .Text("encoding", encoding)
      .Raw("quotes", d->quoting == RL_QUOTES_READ ? "true" : "false")
      .Raw("warnings", std::to_string(rl_import_warnings(r)))
      .Raw("refusals", std::to_string(rl_import_refusals(r)))
      .Raw("finding_counts", counts.Finish())
      .Array("findings", findings)
      .Array("files", deviceFiles)
      .Raw("sent", sent ? "true" : "false")
      .Finish();
}

// --check: every finding kept, then the summary; exit 4 when the import
// would be refused.
void PrintCheck(const ImportOptions& o, const rl_import_result* r) {
  const bool refused = rl_import_refusals(r) > 0;
  if (o.json) {
    std::printf("%s\n", SummaryJson(o, r, -1, {}, false).c_str());
  } else {
    std::map<int, std::pair<std::uint64_t, const char*>> shown;
    for (const rl_finding* f : Kept(r)) {
      const bool refusal = f->severity == RL_REFUSAL;
      std::printf("%s: %s\n", refusal ? "refused" : "warning",
                  f->kind == RL_FINDING_LINE_FEED_AS_DATA ? WarningLine(o.file, *f).c_str()
                                                          : Located(o.file, *f).c_str());
      if (refusal && f->hint[0] != '\0') std::printf("  hint: %s\n", f->hint);
      auto& [n, name] = shown[f->kind];
      ++n;
      name = f->name;
    }
    for (const auto& [kind, seen] : shown) {
      const std::uint64_t all = rl_import_count_of(r, static_cast<rl_finding_kind>(kind));
      if (all > seen.first)
        std::printf("... and %llu more like it (%s)\n",
                    static_cast<unsigned long long>(all - seen.first), seen.second);
    }
    const std::uint64_t records = rl_import_records(r), skipped = rl_import_skipped(r);
    std::string summary = "check: " + Plural(records, "line", "lines") + " of " + o.file +
                          " would be read" + ReadWith(o);
    if (skipped > 0) summary += ", " + Plural(skipped, "blank line", "blank lines") + " left out";
    summary += ": " + Plural(rl_import_refusals(r), "refusal", "refusals") + ", " +
               Plural(rl_import_warnings(r), "warning", "warnings") +
               (refused ? "; nothing would be imported" : "; the import would go ahead");
    std::printf("%s\n", summary.c_str());
  }
  if (refused) throw Failure{"", kExitBadData};
}

void Import(Tool& tool, ImportOptions o) {
  const KindInfo kind = Kind(o.kind);
  if (o.codes.empty()) o.codes = kind.defaults;
  if (o.codes.size() != kind.letters.size()) {
    throw Failure{"import " + o.kind + " takes " + std::to_string(kind.letters.size()) +
                      " command code(s) with --code, in the order of its files (" + kind.letters +
                      ")",
                  kExitUsage};
  }
  const rl_import_request request = RequestOf(o);
  // The device and the trace are checked even when nothing is downloaded,
  // as for every subcommand; the device is opened only for the download.
  rl_device* device = tool.Handle();
  const bool downloads = !o.buildOnly && !o.check;
  std::vector<std::string> deviceFiles;
  for (char letter : kind.letters) deviceFiles.push_back(o.file + letter);

  // The import may be stopped (SIGINT, SIGTERM) while the text file is
  // checked or read, at a pump point, or between two reports of its
  // download.
  const StopOnSignals signals;
  HostCall call(tool.Progress());
  ResultOwner owner;
  const rl_status status =
      rl_import(downloads ? device : nullptr, &request, call.Events(), &owner.result);
  tool.Progress().End();
  const rl_import_result* r = owner.result;
  if (status == RL_OUT_OF_MEMORY) throw std::bad_alloc();
  if (r == nullptr) throw Failure{"import " + o.file + ": " + rl_error(nullptr), kExitUsage};
  const auto printNotes = [&] {
    if (tool.quiet) return;
    for (std::size_t i = 0; i < rl_import_note_count(r); ++i)
      std::fprintf(stderr, "retaillink: import: %s\n", rl_import_note_at(r, i));
  };
  const auto printJson = [&](const std::vector<DeviceFileState>& states) {
    if (o.json) std::printf("%s\n", SummaryJson(o, r, -1, states, false).c_str());
  };
  if (o.check && (status == RL_OK || status == RL_REFUSED)) {
    printNotes();
    PrintCheck(o, r);
    return;
  }
  const std::string context = "import " + o.file;
  switch (status) {
    case RL_OK: break;
    case RL_REFUSED: printJson({}); Refuse(r, o.file, o.separator);
    case RL_CANCELLED: {
      const int signal = call.Signal();
      // Before the download the device files are not in place yet: the
      // stop removes them as any failure does.
      std::error_code ec;
      const bool built = std::filesystem::exists(deviceFiles.front(), ec);
      const std::string by = "stopped by " + SignalName(signal);
      const SentPart current = Current(call, r);
      const rl_import_file* f = FileOf(r, call.SendFile());
      std::string message;
      if (call.SendPhase() == 0 || (f != nullptr && f->sent)) {
        message = by + " " +
                  (built ? "during the download, before a device file was announced"
                         : "while the device files were built: nothing was sent, and no device "
                           "file was written");
      } else {
        message = by + " while " +
                  (current.kind == SentPart::Kind::kFile ? "sending " : "announcing ") +
                  current.file + ", between two reports: " + TakenWords(current);
      }
      if (built) message += "; " + DownloadState(call, r, deviceFiles);
      printJson(FileStates(deviceFiles, o.codes, r));
      throw Failure{context + ": " + message, StopExitCode(signal)};
    }
    case RL_NOT_TAKEN:
      printJson(FileStates(deviceFiles, o.codes, r));
      throw Failure{context + ": " + NotTakenWords(Current(call, r)) + "; " +
                    DownloadState(call, r, deviceFiles)};
    case RL_NO_DEVICE:
    case RL_SEVERAL_DEVICES:
    case RL_OPEN_FAILED:
      throw DeviceFailure(tool, context +
                                    ": the device cannot be opened, so nothing is "
                                    "downloaded (the device files are built)");
    default:
      // Refused while the import read it, or changed: the import stopped as
      // on a read error, and no device file is left.
      if (rl_import_refusals(r) > 0) {
        printJson({});
        Refuse(r, o.file, o.separator);
      }
      // A failure of a file: the import's code in the tool's words, and the
      // file and the system's reason where the import recorded them.
      if (const int code = rl_import_code(r); code < 0) {
        const std::string why = rl_import_failure(r);
        throw Failure{context + ": " + Words(static_cast<import::ImportResult>(code)) +
                      (why.empty() ? "" : ": " + why)};
      }
      throw Failure{context + ": " + rl_error(downloads ? device : nullptr)};
  }
  const std::uint64_t lines = o.buildOnly ? rl_import_records(r) : rl_import_lines(r);

  printNotes();
  PrintWarnings(r, o.file);
  const std::vector<DeviceFileState> states = FileStates(deviceFiles, o.codes, r);
  bool anySent = false;
  for (const DeviceFileState& d : states) anySent = anySent || d.state == "sent";
  if (o.json) {
    std::printf("%s\n",
                SummaryJson(o, r, static_cast<std::int64_t>(lines), states, anySent).c_str());
    return;
  }
  const std::uint64_t skipped = rl_import_skipped(r);
  const std::string how =
      ReadWith(o) +
      (skipped > 0 ? "; " + Plural(skipped, "blank line", "blank lines") + " left out" : "");
  if (!o.buildOnly)
    std::printf("%llu lines read from %s%s\n", static_cast<unsigned long long>(lines),
                o.file.c_str(), how.c_str());
  else
    std::printf("%llu lines read from %s%s; the device files are built (nothing downloaded)\n",
                static_cast<unsigned long long>(lines), o.file.c_str(), how.c_str());
  for (const DeviceFileState& d : states)
    std::printf("  %s  %llu bytes  code %d  %s\n", d.name.c_str(),
                static_cast<unsigned long long>(d.bytes), d.code, d.state.c_str());
}

}  // namespace

const char* const kImportExamples =
    "Examples:\n"
    "  retaillink import goods list.csv --header            # as a spreadsheet saved it\n"
    "  retaillink import goods list.csv --header --check    # every finding; nothing is sent\n"
    "  retaillink import goods liste.csv --header --decimal-comma   # 12,80 and 1.234,50\n"
    "  retaillink import goods list.csv --header --thousands ,      # 1,234.50\n"
    "  retaillink import goods list.txt --header --cut --skip-blank --json   # cut, no blanks\n"
    "  retaillink import base base.txt --code 7 --build-only   # the device files only";

void RegisterImportCommand(CLI::App& app, Tool& tool) {
  auto o = std::make_shared<ImportOptions>();
  auto* cmd = app.add_subcommand("import",
                                 "Build the device files from a host text file and download them");
  cmd->add_option("KIND", o->kind, "base, bill, goods or goods-k8")
      ->required()
      ->check(CLI::IsMember({"base", "bill", "goods", "goods-k8"}));
  cmd->add_option("FILE", o->file, "the host text file (a list as a spreadsheet saves it)")
      ->required()
      ->check(CLI::ExistingPath)
      ->type_name("FILE");
  cmd->add_flag("--header", o->header, "the first line is a header");
  cmd->add_option("--separator", o->separator,
                  "column separator: one character, or tab, space, comma, semicolon, bar "
                  "(default: found in the first lines among tab, comma, semicolon and bar)");
  cmd->add_option("--code", o->codes,
                  "command code of each device file in download order "
                  "(goods: 3, default 1 4 5; goods-k8: 2, default 1 4; base and bill: 1, REQUIRED)")
      ->expected(1, 3);
  cmd->add_option("--tag", o->tag, "the bill import's tag byte (default 0)");
  cmd->add_flag("--build-only", o->buildOnly, "write the device files and download nothing");
  cmd->add_flag("--check", o->check,
                "check the whole file and list every finding (at most 20 of a kind); build and "
                "send nothing; exit 4 when the import would be refused");
  cmd->add_flag("--json", o->json,
                "print the summary (lines, records, findings, device files, sent or not) as one "
                "JSON object");
  cmd->add_option("--newline", o->newline,
                  "the file's line ends: lf (Linux), crlf (Windows), cr, or auto (each of them) "
                  "(default: CR and CR LF end a line, as the device's import reads; LF when the "
                  "first lines hold no CR)")
      ->check(CLI::IsMember({"auto", "lf", "crlf", "cr"}));
  cmd->add_option("--encoding", o->encoding,
                  "the file's character set: utf-8, utf-16le and utf-16be are converted to the "
                  "device's code page 936, cp936 is sent as it is (default: by the byte order "
                  "mark, UTF-8 when the first lines read as UTF-8, else cp936)")
      ->check(CLI::IsMember({"utf-8", "cp936", "utf-16le", "utf-16be"}));
  cmd->add_flag("--quotes", o->quotes,
                "read quoted fields (\"Apple, Gala\"; doubled quotes inside) even where the first "
                "lines hold none (default: read when the first lines hold a quoted field)");
  cmd->add_flag("--no-quotes", o->noQuotes, "read quotes as ordinary characters");
  AddAmountOptions(*cmd, o->amounts);
  cmd->add_flag("--cut", o->cut,
                "cut texts longer than the device keeps (never inside a character) instead of "
                "refusing them; two keys that become one are refused all the same");
  cmd->add_flag("--skip-blank", o->skipBlank,
                "leave blank lines (every column the import uses empty) out");
  cmd->add_flag("--allow-empty", o->allowEmpty,
                "import a list that yields no record: the device files are empty, which empties "
                "the device");
  cmd->footer(std::string(kImportExamples) + "\n\n" + kExitCodeHelp);
  cmd->callback([&tool, o] { Import(tool, *o); });
}

}  // namespace retaillink::tool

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
#include "import/base_import.hpp"
#include "import/bill_import.hpp"
#include "import/goods_import.hpp"
#include "import/k8_goods_import.hpp"
#include "json_text.hpp"
#include "link_outcome.hpp"
#include "platform/virtual/stand_ins.hpp"
#include "prepare/text_preparation.hpp"
#include "text_encoding.hpp"

namespace retaillink::tool {
namespace {

using prepare::Finding;
using prepare::FindingKind;
using prepare::Severity;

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

// The KIND option admits four names, so whatever is not matched here is goods-k8. base and bill
// have one file but no default code, and so Import's count check makes --code required for them.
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

prepare::PreparationOptions PreparationOptionsOf(const ImportOptions& o) {
  prepare::PreparationOptions p;
  p.kind = *prepare::ImportKindFromName(o.kind);
  p.header = o.header;
  if (!o.separator.empty()) p.separator = SeparatorByte(o.separator);
  if (o.newline == "auto") p.lineEnds = prepare::LineEnds::kAuto;
  if (o.newline == "lf") p.lineEnds = prepare::LineEnds::kLf;
  if (o.newline == "crlf") p.lineEnds = prepare::LineEnds::kCrLf;
  if (o.newline == "cr") p.lineEnds = prepare::LineEnds::kCr;
  if (o.encoding == "utf-8") p.encoding = prepare::SourceEncoding::kUtf8;
  if (o.encoding == "cp936") p.encoding = prepare::SourceEncoding::kCodePage936;
  if (o.encoding == "utf-16le") p.encoding = prepare::SourceEncoding::kUtf16Le;
  if (o.encoding == "utf-16be") p.encoding = prepare::SourceEncoding::kUtf16Be;
  if (o.quotes && o.noQuotes)
    throw Failure{"--quotes and --no-quotes cannot be given together", kExitUsage};
  if (o.quotes) p.quotes = true;
  if (o.noQuotes) p.quotes = false;
  p.amounts = AmountRulesOf(o.amounts);
  p.cut = o.cut;
  p.skipBlank = o.skipBlank;
  p.allowEmpty = o.allowEmpty;
  p.showCharacters = TerminalShowsUtf8();
  return p;
}

// Where a finding is, for its line: "goods.csv, line 7, column 6: amount6
// '12,80' has ...".
std::string Located(const std::string& file, const Finding& f) {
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
std::string WarningLine(const std::string& file, const Finding& f) {
  // The line feed that the device reads as a byte keeps its words of old.
  if (f.kind == FindingKind::kLineFeedAsData)
    return "line " + std::to_string(f.line) + " of " + file + " " + f.what + ": " + f.hint;
  return Located(file, f) + (f.hint.empty() ? "" : ": " + f.hint);
}

void Warn(const std::string& text) {
  std::fprintf(stderr, "retaillink: import: warning: %s\n", text.c_str());
}

// The warnings, at most those kept of each kind, then how many more.
void PrintWarnings(const prepare::TextPreparation& prep, const std::string& file) {
  std::map<FindingKind, std::uint64_t> shown;
  for (const Finding& f : prep.Found().Kept()) {
    if (f.severity != Severity::kWarning) continue;
    Warn(WarningLine(file, f));
    ++shown[f.kind];
  }
  for (const auto& [kind, n] : shown) {
    const std::uint64_t all = prep.Found().Count(kind);
    if (all > n)
      Warn("and " + std::to_string(all - n) + " more like it (" +
           std::string(prepare::FindingKindName(kind)) + "); --check lists the findings");
  }
}

// The one line and hint of a refusal: the first one found.
[[noreturn]] void Refuse(const prepare::TextPreparation& prep, const std::string& file,
                         const std::string& given) {
  const Finding* f = prep.Found().FirstRefusal();
  if (f == nullptr) throw Failure{"import: " + file + " is refused", kExitBadData};
  // A separator option that cannot work is the command line's fault.
  const int exitCode = f->kind == FindingKind::kSeparatorUnused ? kExitUsage : kExitBadData;
  std::string hint = f->hint;
  const std::uint64_t more = prep.Found().Count(Severity::kRefusal) - 1;
  if (more > 0)
    hint += (hint.empty() ? "" : "\n") + std::to_string(more) + " more finding" +
            (more == 1 ? "" : "s") + " refuse the file: --check lists them";
  if (f->kind == FindingKind::kSeparatorUnused)
    throw Failure{"import: --separator " + given + " " + f->what, exitCode, hint};
  throw Failure{"import: " + Located(file, *f), exitCode, hint};
}

// The words may carry a verb: 1 with "byte is" and "bytes are" gives "1 byte is", 5 gives "5 bytes
// are".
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

std::string FindingJson(const std::string& file, const Finding& f) {
  JsonLine j;
  j.Text("kind", std::string(prepare::FindingKindName(f.kind)))
      .Text("severity", f.severity == Severity::kRefusal ? "refusal" : "warning")
      .Raw("line", f.line ? std::to_string(f.line) : "")
      .Raw("column", f.column ? std::to_string(f.column) : "")
      .Raw("character", f.character ? std::to_string(f.character) : "")
      .Raw("column_name", f.columnName.empty() ? "" : JsonQuote(f.columnName))
      .Text("what", f.what)
      .Raw("hint", f.hint.empty() ? "" : JsonQuote(f.hint))
      .Raw("device_gets", f.deviceGets.empty() ? "" : JsonQuote(f.deviceGets))
      .Raw("other_line", f.otherLine ? std::to_string(f.otherLine) : "")
      .Text("message",
            f.kind == FindingKind::kLineFeedAsData ? WarningLine(file, f) : Located(file, f));
  return j.Finish();
}

struct DeviceFileState {
  std::string name;
  std::uint64_t bytes = 0;
  std::int32_t code = 0;
  std::string state;
  std::optional<link::Sending> sent;  // its transfer, when it began
};

// Each device file as the download left it: sent whole, in part (the
// device took some of its reports), not sent, or empty.
std::vector<DeviceFileState> FileStates(const std::vector<std::string>& names,
                                        const std::vector<std::int32_t>& codes,
                                        const ToolWatch& watch) {
  std::vector<DeviceFileState> states;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(names[i], ec);
    const ToolWatch::FileOutcome* outcome = watch.File(names[i]);
    DeviceFileState d{names[i], ec ? 0 : size, codes[i], "not sent", std::nullopt};
    if (outcome && outcome->sent) d.sent = outcome->sent;
    if (!ec && size == 0) {
      d.state = "empty, not sent";
    } else if (d.sent && d.sent->end == link::SendEnd::kComplete) {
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
std::string DownloadState(const ToolWatch& watch, const std::vector<std::string>& deviceFiles) {
  std::string whole, none;
  for (const std::string& name : deviceFiles) {
    const ToolWatch::FileOutcome* f = watch.File(name);
    if (f && f->sent && f->sent->end == link::SendEnd::kComplete) {
      whole += (whole.empty() ? "" : ", ") + name;
    } else if (!f) {
      none += (none.empty() ? "" : ", ") + name;
    }
  }
  std::string state = whole.empty() ? "no file was sent whole" : "sent whole: " + whole;
  if (!none.empty()) state += "; not sent: " + none;
  return state + " (the device files stay on disk)";
}

std::string SummaryJson(const ImportOptions& o, const prepare::TextPreparation& prep,
                        std::int64_t linesRead, const std::vector<DeviceFileState>& files,
                        bool sent) {
  std::vector<std::string> findings;
  for (const Finding& f : prep.Found().Kept()) findings.push_back(FindingJson(o.file, f));
  JsonLine counts;
  for (std::size_t k = 0; k < prepare::kFindingKinds; ++k) {
    const auto kind = static_cast<FindingKind>(k);
    if (const std::uint64_t n = prep.Found().Count(kind); n > 0)
      counts.Raw(std::string(prepare::FindingKindName(kind)), std::to_string(n));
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
  const prepare::Detection& d = prep.Detected();
  const char* encoding = d.encoding == prepare::SourceEncoding::kUtf8      ? "utf-8"
                         : d.encoding == prepare::SourceEncoding::kUtf16Le ? "utf-16le"
                         : d.encoding == prepare::SourceEncoding::kUtf16Be ? "utf-16be"
                                                                           : "cp936";
  const bool refused = prep.Found().Refused();
  return JsonLine()
      .Text("file", o.file)
      .Text("kind", o.kind)
      .Raw("check", o.check ? "true" : "false")
      .Raw("refused", refused ? "true" : "false")
      .Raw("lines_read", linesRead >= 0 ? std::to_string(linesRead) : "")
      .Raw("records", std::to_string(prep.Records()))
      .Raw("skipped", std::to_string(prep.Skipped()))
      .Raw("header", o.header ? "true" : "false")
      .Text("separator", SeparatorName(d.separator))
      .Text("encoding", encoding)
      .Raw("quotes", d.quoting == prepare::Quoting::kRead ? "true" : "false")
      .Raw("warnings", std::to_string(prep.Found().Count(Severity::kWarning)))
      .Raw("refusals", std::to_string(prep.Found().Count(Severity::kRefusal)))
      .Raw("finding_counts", counts.Finish())
      .Array("findings", findings)
      .Array("files", deviceFiles)
      .Raw("sent", sent ? "true" : "false")
      .Finish();
}

// --check: every finding kept, then the summary; exit 4 when the import
// would be refused.
void PrintCheck(const ImportOptions& o, const prepare::TextPreparation& prep) {
  const prepare::Findings& found = prep.Found();
  if (o.json) {
    std::printf("%s\n", SummaryJson(o, prep, -1, {}, false).c_str());
  } else {
    std::map<FindingKind, std::uint64_t> shown;
    for (const Finding& f : found.Kept()) {
      const bool refusal = f.severity == Severity::kRefusal;
      std::printf("%s: %s\n", refusal ? "refused" : "warning",
                  f.kind == FindingKind::kLineFeedAsData ? WarningLine(o.file, f).c_str()
                                                         : Located(o.file, f).c_str());
      if (refusal && !f.hint.empty()) std::printf("  hint: %s\n", f.hint.c_str());
      ++shown[f.kind];
    }
    for (const auto& [kind, n] : shown)
      if (found.Count(kind) > n)
        std::printf("... and %llu more like it (%s)\n",
                    static_cast<unsigned long long>(found.Count(kind) - n),
                    std::string(prepare::FindingKindName(kind)).c_str());
    std::string summary = "check: " + Plural(prep.Records(), "line", "lines") + " of " + o.file +
                          " would be read" + ReadWith(o);
    if (prep.Skipped() > 0)
      summary += ", " + Plural(prep.Skipped(), "blank line", "blank lines") + " left out";
    summary += ": " + Plural(found.Count(Severity::kRefusal), "refusal", "refusals") + ", " +
               Plural(found.Count(Severity::kWarning), "warning", "warnings") +
               (found.Refused() ? "; nothing would be imported" : "; the import would go ahead");
    std::printf("%s\n", summary.c_str());
  }
  if (found.Refused()) throw Failure{"", kExitBadData};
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
  const link::LinkServices connected = tool.Link();
  prepare::PreparationOptions options = PreparationOptionsOf(o);
  // The check beside the library's reading is a job of the library's
  // workers: none where RETAILLINK_THREADS=1 keeps everything on one thread.
  options.workers = &connected.workers;
  WatchedFiles& files = tool.Files();
  ProgressBar& progress = tool.Progress();

  // The preparation reads the file beside the library (a check on a thread
  // of its own): through the files no progress bar follows.
  prepare::TextPreparation prep(tool.UnwatchedFiles(), o.file, options);
  const auto printNotes = [&] {
    if (tool.quiet) return;
    for (const std::string& note : prepare::DetectionNotes(prep.Detected(), options, o.file))
      std::fprintf(stderr, "retaillink: import: %s\n", note.c_str());
  };
  if (!prep.Survey()) {
    if (o.json) std::printf("%s\n", SummaryJson(o, prep, -1, {}, false).c_str());
    Refuse(prep, o.file, o.separator);
  }
  // A file that is not read as it is gets checked whole first; so does
  // every file of a dry run.
  if (o.check || !prep.ReadAsItIs()) {
    bool begun = false;
    const bool ok = prep.Check([&](std::uint64_t done, std::uint64_t total) {
      if (!begun) progress.Begin("checking " + o.file, total), begun = true;
      progress.Update(done);
    });
    if (begun) progress.End();
    if (o.check) {
      printNotes();
      PrintCheck(o, prep);
      return;
    }
    if (!ok) {
      if (o.json) std::printf("%s\n", SummaryJson(o, prep, -1, {}, false).c_str());
      Refuse(prep, o.file, o.separator);
    }
  }

  // The library reads the text file through the preparation, under its own
  // name; building only, the download step finds no device, so it stops
  // before anything is announced, once the device files are written.
  const std::unique_ptr<platform::FileSystem> prepared = prep.FilesForImport(files);
  platform::AbsentDevice nowhere;
  const link::LinkServices link{o.buildOnly ? nowhere : connected.device, connected.clock,
                                connected.workers, connected.pump, *prepared};

  // The progress bar's labels and the files they belong to, made once: a
  // read costs no allocation.
  struct Watched {
    platform::NativePath path;
    std::string label;
  };
  const platform::NativePath textPath = files.ConvertPath(o.file.c_str());
  std::vector<Watched> watched{{textPath, "reading " + o.file}};
  std::vector<std::string> deviceFiles;
  for (char letter : kind.letters) {
    deviceFiles.push_back(import::DeviceFileName(o.file, letter));
    watched.push_back(
        {files.ConvertPath(deviceFiles.back().c_str()), "sending " + deviceFiles.back()});
  }
  const Watched* shown = nullptr;
  files.onRead = [&](const platform::NativePath& path, std::uint64_t done, std::uint64_t total) {
    const auto it = std::find_if(watched.begin(), watched.end(),
                                 [&](const Watched& w) { return w.path == path; });
    if (it == watched.end()) return;
    if (&*it != shown) {
      progress.Begin(it->label, total);
      shown = &*it;
    }
    progress.Update(done);
  };

  const char separator[2] = {static_cast<char>(prep.ImportSeparator()), '\0'};
  import::ImportFailure failure;
  const import::ImportArguments args{o.file.c_str(), prep.ImportHeader() ? 1 : 0, separator,
                                     &failure};
  int result = 0;
  // The import may be stopped (SIGINT, SIGTERM) at a pump point or
  // between two reports of its download.
  const StopOnSignals signals;
  ToolWatch watch;
  try {
    const link::WatchedLink watched(link, watch);
    const link::LinkServices& stoppable = watched.Services();
    if (o.kind == "base") {
      result = import::ImportTextBase(stoppable, args, o.codes[0]);
    } else if (o.kind == "bill") {
      result = import::ImportTextBill(stoppable, args, o.codes[0], o.tag);
    } else if (o.kind == "goods") {
      result = import::ImportGoods(stoppable, args, o.codes[0], o.codes[1], o.codes[2]);
    } else {
      result = import::ImportK8Goods(stoppable, args, o.codes[0], o.codes[1]);
    }
  } catch (const link::Stopped&) {
    files.onRead = nullptr;
    progress.End();
    tool.Flush();
    // Before the download the device files are not in place yet: the
    // stop removes them as any failure does.
    std::error_code ec;
    const bool built = std::filesystem::exists(deviceFiles.front(), ec);
    std::string message = StopWords(
        watch, built ? "during the download, before a device file was announced"
                     : "while the device files were built: nothing was sent, and no device file "
                       "was written");
    if (built) message += "; " + DownloadState(watch, deviceFiles);
    if (o.json)
      std::printf("%s\n",
                  SummaryJson(o, prep, -1, FileStates(deviceFiles, o.codes, watch), false).c_str());
    throw Failure{"import " + o.file + ": " + message, StopExitCode(watch.Signal())};
  }
  files.onRead = nullptr;
  progress.End();
  // A device file the device did not take a report of: which, and how far.
  if ((result == import::kAnnounceFailed || result == import::kTransferFailed) &&
      watch.Current().end == link::SendEnd::kNotTaken) {
    if (o.json)
      std::printf("%s\n",
                  SummaryJson(o, prep, -1, FileStates(deviceFiles, o.codes, watch), false).c_str());
    throw Failure{"import " + o.file + ": " + NotTakenWords(watch.Current()) + "; " +
                  DownloadState(watch, deviceFiles)};
  }
  if (prep.StoppedReading()) {
    // Refused while the import read it, or changed: the import stopped as on
    // a read error, and no device file is left.
    if (o.json) std::printf("%s\n", SummaryJson(o, prep, -1, {}, false).c_str());
    Refuse(prep, o.file, o.separator);
  }
  const bool built = result >= 0 || (o.buildOnly && result == import::kDeviceNotOpened);
  if (!o.buildOnly && result == import::kDeviceNotOpened)
    throw DeviceFailure(tool, "import " + o.file +
                                  ": the device cannot be opened, so nothing is "
                                  "downloaded (the device files are built)");
  if (!built) {
    // The library's code for memory that ran out is that of a device file
    // that cannot be written; the tool says it as it says it anywhere.
    if (failure.cause == import::ImportFailure::Cause::kOutOfMemory) throw std::bad_alloc();
    const std::string why = failure.Text();
    throw Failure{"import " + o.file + ": " + Words(static_cast<import::ImportResult>(result)) +
                  (why.empty() ? "" : ": " + why)};
  }
  const int lines = result >= 0 ? result : static_cast<int>(prep.Records());

  printNotes();
  PrintWarnings(prep, o.file);
  const std::vector<DeviceFileState> states = FileStates(deviceFiles, o.codes, watch);
  bool anySent = false;
  for (const DeviceFileState& d : states) anySent = anySent || d.state == "sent";
  if (o.json) {
    std::printf("%s\n", SummaryJson(o, prep, lines, states, anySent).c_str());
    return;
  }
  const std::string how =
      ReadWith(o) + (prep.Skipped() > 0
                         ? "; " + Plural(prep.Skipped(), "blank line", "blank lines") + " left out"
                         : "");
  if (result >= 0)
    std::printf("%d lines read from %s%s\n", result, o.file.c_str(), how.c_str());
  else
    std::printf("%d lines read from %s%s; the device files are built (nothing downloaded)\n", lines,
                o.file.c_str(), how.c_str());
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

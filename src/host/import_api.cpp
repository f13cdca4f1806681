// The host API's imports: a request checked whole before anything is
// touched, the text file prepared (checked, and handed to the import in the
// form it reads, or refused), the core's import on the handle's seams with
// its watch, and a result that says what was found, what was built and what
// the device took of it.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/call_watch.hpp"
#include "host/host_device.hpp"
#include "host/import_options.hpp"
#include "import/base_import.hpp"
#include "import/bill_import.hpp"
#include "import/download_step.hpp"
#include "import/goods_import.hpp"
#include "import/k8_goods_import.hpp"
#include "platform/virtual/stand_ins.hpp"
#include "prepare/text_preparation.hpp"
#include "retaillink_host.h"

using retaillink::host::CallWatch;
using retaillink::host::EncodingOf;
using retaillink::host::Fail;
using retaillink::host::LineEndsOf;
using retaillink::host::OptionsOf;
using retaillink::host::WatchedFile;
namespace host = retaillink::host;
namespace import = retaillink::import;
namespace platform = retaillink::platform;
namespace prepare = retaillink::prepare;

struct rl_import_result {
  std::uint64_t lines = 0;
  std::uint64_t records = 0;
  std::uint64_t skipped = 0;
  int code = 0;         // the legacy import function's result
  std::string failure;  // the file and the system's reason of a failure
  std::vector<std::string> names;
  std::vector<rl_import_file> files;  // their names point into names
  prepare::Findings found;
  std::vector<rl_finding> findings;  // their texts point into found
  const rl_finding* firstRefusal = nullptr;
  rl_detection detection{};
  std::vector<std::string> notes;
};

// The C enumerations follow the preparation's, one for one.
static_assert(RL_FINDING_NOT_A_REGULAR_FILE ==
              static_cast<int>(prepare::FindingKind::kNotARegularFile) + 1);
static_assert(RL_FINDING_NOT_UTF8 == static_cast<int>(prepare::FindingKind::kNotUtf8) + 1);
static_assert(RL_FINDING_QUOTED_FIELD_NOT_READ ==
              static_cast<int>(prepare::FindingKind::kQuotedFieldNotRead) + 1);
static_assert(RL_FINDING_SEPARATOR_UNUSED ==
              static_cast<int>(prepare::FindingKind::kSeparatorUnused) + 1);
static_assert(RL_FINDING_DECIMAL_COMMA ==
              static_cast<int>(prepare::FindingKind::kDecimalComma) + 1);
static_assert(RL_FINDING_TOO_LONG == static_cast<int>(prepare::FindingKind::kTooLong) + 1);
static_assert(RL_FINDING_BLANK_ROW == static_cast<int>(prepare::FindingKind::kBlankRow) + 1);
static_assert(RL_FINDING_EXTRA_COLUMNS == static_cast<int>(prepare::kFindingKinds));

namespace {

// What each kind writes: its device files' letters, in download order, and
// their own codes (none for base data and bills).
struct KindPlan {
  const char* name;
  std::string letters;
  std::vector<int> codes;
};

const KindPlan* PlanOf(int kind) {
  static const KindPlan kGoods{"the goods import", "GIL", {1, 4, 5}};
  static const KindPlan kGoodsK8{"the K8/T4 goods import", "GI", {1, 4}};
  static const KindPlan kBase{"the base data import", "D", {}};
  static const KindPlan kBill{"the bill import", "B", {}};
  switch (kind) {
    case RL_IMPORT_GOODS: return &kGoods;
    case RL_IMPORT_GOODS_K8: return &kGoodsK8;
    case RL_IMPORT_BASE: return &kBase;
    case RL_IMPORT_BILL: return &kBill;
  }
  return nullptr;
}

// The codes the request gives, checked against its kind.
std::vector<int> CodesOf(const rl_import_request& request, const KindPlan& plan) {
  if (request.code_count == 0) {
    if (plan.codes.empty())
      Fail(RL_BAD_INPUT, std::string(plan.name) +
                             " has no codes of its own: give the command code of its device file");
    return plan.codes;
  }
  if (request.code_count != plan.letters.size())
    Fail(RL_BAD_INPUT, std::string(plan.name) + " takes " + std::to_string(plan.letters.size()) +
                           " command code(s), one for each of its device files (" + plan.letters +
                           "), not " + std::to_string(request.code_count));
  return {request.codes, request.codes + request.code_count};
}

// The size of each device file, once they are built.
void SizeFiles(CallWatch& watch, platform::FileSystem& files) {
  for (WatchedFile& file : watch.Files()) {
    if (const auto opened = files.OpenForReading(file.path)) {
      std::uint64_t size = 0;
      if (opened->Size(size)) {
        file.size = static_cast<std::uint32_t>(size);
        file.sized = true;
      }
    }
  }
}

// The download's pacing and what it is to send, once the device files are
// built: 500 ms before the first file, 2000 ms before each further one (and
// the index file's further pause), then for each file that is not empty its
// announcement, 500 ms, and 100 ms a chunk.
void PlanDownload(CallWatch& watch, platform::FileSystem& files, rl_import_kind kind, bool header) {
  const int lines = import::LineCountResult(watch.LineEnds(), header);
  bool first = true;
  SizeFiles(watch, files);
  for (WatchedFile& file : watch.Files()) {
    std::uint64_t pause = first ? import::kFirstFilePauseMs : import::kFurtherFilePauseMs;
    if (kind == RL_IMPORT_GOODS && file.letter == import::kIndexLetter)
      pause += import::IndexFilePauseMs(lines);
    first = false;
    watch.ExpectPacing(pause);
    if (file.size == 0) continue;
    watch.ExpectFile(file, true, true);
    watch.ExpectPacing(host::kAnnouncementPacingMs + import::kAnnounceToTransferPauseMs +
                       host::FileChunks(file.size) * host::kChunkPacingMs);
  }
}

// The failure of an import's code, with the file it concerns where the
// watch saw it.
[[noreturn]] void FailImport(rl_device& d, int code, const rl_import_request& request,
                             const import::ImportFailure& failure, const CallWatch& watch) {
  const WatchedFile* current = watch.CurrentFile();
  const std::string text = request.path;
  const std::string file = current ? current->name : std::string("a device file");
  // The file and the system's reason, where the import recorded them.
  const std::string why =
      failure.cause == import::ImportFailure::Cause::kFile ? ": " + failure.Text() : std::string();
  if (failure.cause == import::ImportFailure::Cause::kOutOfMemory)
    Fail(RL_OUT_OF_MEMORY,
         "memory ran out while the device files of " + text + " were built: nothing is downloaded");
  switch (code) {
    case import::kTextNotOpened:
      Fail(RL_FILE_ERROR, text + " cannot be opened or read" + why + ": nothing is downloaded");
    case import::kStaleNotDeleted:
      Fail(RL_FILE_ERROR, "a device file of " + text +
                              " exists and cannot be removed (a folder never is)" + why +
                              ": the text file is not read");
    case import::kDeviceFileFailed:
      Fail(RL_FILE_ERROR, "a device file of " + text + " cannot be created or written" + why +
                              ": nothing is downloaded");
    case import::kDeviceNotOpened: {
      const host::HostFailure why =
          host::ConnectionFailure(d, d.watch->LastCount() == 1 ? retaillink::link::kOpenFailed
                                                               : retaillink::link::kNotOneDevice);
      Fail(why.status,
           why.words + ": the device files of " + text + " are built, nothing is downloaded");
    }
    case import::kAnnounceFailed:
    case import::kTransferFailed:
      if (watch.Current().end == retaillink::link::SendEnd::kNotTaken)
        Fail(RL_NOT_TAKEN, host::NotTakenWords(d.name, watch.Current()) +
                               (watch.Sent().partial ? "; the device holds a partial file" : "") +
                               "; the files after it are not sent");
      if (code == import::kAnnounceFailed)
        Fail(RL_FILE_ERROR, file + " could not be announced: it cannot be opened");
      Fail(RL_FILE_ERROR, file + " could not be sent: a read of it failed");
  }
  Fail(RL_INTERNAL_ERROR, "the import gave a result it does not give");
}

int RunImport(const retaillink::link::LinkServices& link, const rl_import_request& request,
              const std::vector<int>& codes, bool header, const char* separator,
              import::ImportFailure& failure) {
  const import::ImportArguments args{request.path, header ? 1 : 0, separator, &failure};
  switch (request.kind) {
    case RL_IMPORT_GOODS: return import::ImportGoods(link, args, codes[0], codes[1], codes[2]);
    case RL_IMPORT_GOODS_K8: return import::ImportK8Goods(link, args, codes[0], codes[1]);
    case RL_IMPORT_BASE: return import::ImportTextBase(link, args, codes[0]);
    case RL_IMPORT_BILL: return import::ImportTextBill(link, args, codes[0], request.tag);
  }
  return import::kTextNotOpened;
}

// ---- The result ---------------------------------------------------------------

// What the preparation found, into the result: its findings (copied, with
// the C views of them), the detection and its notes, the counts of records.
void TakeFindings(rl_import_result& result, const prepare::TextPreparation& prep) {
  result.found = prep.Found();
  result.records = prep.Records();
  result.skipped = prep.Skipped();
  result.findings.clear();
  result.findings.reserve(result.found.Kept().size());
  const prepare::Finding* first = result.found.FirstRefusal();
  result.firstRefusal = nullptr;
  for (const prepare::Finding& f : result.found.Kept()) {
    rl_finding c{};
    const int kind = static_cast<int>(f.kind) + 1;
    std::memcpy(&c.kind, &kind, sizeof kind);
    // The names are literals: each ends with its zero.
    c.name = prepare::FindingKindName(f.kind).data();
    c.severity = f.severity == prepare::Severity::kRefusal ? RL_REFUSAL : RL_WARNING;
    c.line = f.line;
    c.column = f.column;
    c.character = f.character;
    c.column_name = f.columnName.c_str();
    c.what = f.what.c_str();
    c.hint = f.hint.c_str();
    c.device_gets = f.deviceGets.c_str();
    c.other_line = f.otherLine;
    result.findings.push_back(c);
  }
  if (first != nullptr)
    result.firstRefusal =
        &result.findings[static_cast<std::size_t>(first - result.found.Kept().data())];

  const prepare::Detection& d = prep.Detected();
  rl_detection& r = result.detection;
  r.encoding = EncodingOf(d.encoding);
  r.encoding_found = d.encodingFound ? 1 : 0;
  r.byte_order_mark = static_cast<std::uint32_t>(d.byteOrderMark);
  r.line_ends = LineEndsOf(d.lineEnds);
  r.line_ends_found = d.lineEndsFound ? 1 : 0;
  r.separator = d.separator;
  r.separator_found = d.separatorFound ? 1 : 0;
  r.quoting = d.quoting == prepare::Quoting::kRead ? RL_QUOTES_READ : RL_QUOTES_AS_DATA;
  r.quotes_found = d.quotesFound ? 1 : 0;
  r.first_quoted_line = d.firstQuotedLine;
  r.sample_lines = d.sampleLines;
  result.notes = prepare::DetectionNotes(d, prep.Options(), prep.Path());
}

void TakeFiles(rl_import_result& result, CallWatch& watch) {
  for (const WatchedFile& file : watch.Files()) result.names.push_back(file.name);
  for (std::size_t i = 0; i < watch.Files().size(); ++i) {
    const WatchedFile& file = watch.Files()[i];
    const bool sent = file.reached && file.sent.reports == file.sent.reports_total;
    rl_transfer transfer = file.sent;
    // Announced or sent in part: the device holds a part of it.
    transfer.partial = file.sent.reports > 0 && !sent ? 1 : 0;
    result.files.push_back(rl_import_file{result.names[i].c_str(), file.letter, file.code,
                                          file.size, sent ? 1 : 0, transfer});
  }
}

// Where a finding is, and what: "list.csv, line 7, column 6: amount6 '12,80'
// has a decimal comma ...".
std::string Located(const std::string& file, const prepare::Finding& f) {
  std::string where = file;
  if (f.line > 0) where += ", line " + std::to_string(f.line);
  if (f.column > 0)
    where += ", column " + std::to_string(f.column);
  else if (f.character > 0)
    where += ", column " + std::to_string(f.character);
  if (f.line == 0 && f.column == 0 && f.character == 0) return where + " " + f.what;
  return where + ": " + f.what;
}

// The refusal of the text file: its first finding, with how many more. What
// keeps the file from being read at all is a file error.
[[noreturn]] void FailRefused(const prepare::TextPreparation& prep) {
  const prepare::Findings& found = prep.Found();
  const prepare::Finding* f = found.FirstRefusal();
  if (f == nullptr) Fail(RL_REFUSED, prep.Path() + " is refused by its check");
  std::string words = Located(prep.Path(), *f);
  if (!f->hint.empty()) words += " (" + f->hint + ")";
  if (const std::uint64_t more = found.Count(prepare::Severity::kRefusal) - 1; more > 0)
    words += "; " + std::to_string(more) + " more refusal" + (more == 1 ? "" : "s");
  words += ": nothing is built or sent";
  const bool unread = f->kind == prepare::FindingKind::kNotARegularFile ||
                      f->kind == prepare::FindingKind::kUnreadable ||
                      f->kind == prepare::FindingKind::kChanged;
  Fail(unread ? RL_FILE_ERROR : RL_REFUSED, words);
}

// Asked to stop while the text file was checked.
struct CheckStopped {};

// ---- The import -------------------------------------------------------------

// The import on a device (a handle's, or none for building only or a
// check).
rl_status Import(rl_device& d, const rl_import_request* request, const rl_events* events,
                 rl_import_result** out) {
  if (request == nullptr) Fail(RL_BAD_INPUT, "no import request (request is NULL)");
  const int kind = host::EnumValue(request->kind);
  const KindPlan* plan = PlanOf(kind);
  if (plan == nullptr)
    Fail(RL_BAD_INPUT, "import kind " + std::to_string(kind) +
                           " is not one of RL_IMPORT_GOODS, RL_IMPORT_GOODS_K8, "
                           "RL_IMPORT_BASE, RL_IMPORT_BILL");
  if (request->path == nullptr || request->path[0] == '\0')
    Fail(RL_BAD_INPUT, "no text file to import (the path is empty)");
  prepare::PreparationOptions options = OptionsOf(*request);
  // The check beside the import's reading is a job of the handle's workers.
  options.workers = &d.environment->Jobs();
  const std::vector<int> codes = CodesOf(*request, *plan);
  const bool checkOnly = request->check_only != 0;
  const bool buildOnly = checkOnly || request->build_only != 0;

  // From here on the caller gets a result, whatever comes.
  auto result = std::make_unique<rl_import_result>();
  rl_import_result& r = *result;
  *out = result.release();

  platform::FileSystem& files = d.environment->Files();
  CallWatch watch(events);
  if (!buildOnly) watch.PacingUnknown();
  // The preparation reads the text file as it is, beside the import's own
  // reading (which the watch sees).
  prepare::TextPreparation prep(files, request->path, options);
  if (!prep.Survey()) {
    TakeFindings(r, prep);
    FailRefused(prep);
  }
  if (checkOnly || !prep.ReadAsItIs()) {
    const std::string name = request->path;
    bool ok = false;
    try {
      ok = prep.Check([&](std::uint64_t done, std::uint64_t total) {
        watch.Checking(name, done, total);
        if (watch.StopAsked()) throw CheckStopped{};
      });
    } catch (const CheckStopped&) {
      Fail(RL_CANCELLED, "cancelled while " + name + " was checked: nothing is built or sent");
    }
    TakeFindings(r, prep);
    if (!ok) FailRefused(prep);
    if (checkOnly) return RL_OK;
  }

  // The import reads the text file through the preparation, under its own
  // name, in the form it reads; the watch sees that form.
  const std::unique_ptr<platform::FileSystem> prepared = prep.FilesForImport(files);
  host::WatchedFiles watched(*prepared, d.slot);
  const platform::NativePath textPath = files.ConvertPath(request->path);
  watch.ReadsText(textPath, request->path, prep.PreparedSize());
  for (std::size_t i = 0; i < plan->letters.size(); ++i) {
    WatchedFile file;
    file.letter = plan->letters[i];
    file.name = import::DeviceFileName(request->path, file.letter);
    file.path = files.ConvertPath(file.name.c_str());
    file.code = codes[i];
    watch.AddFile(std::move(file));
  }
  const bool header = prep.ImportHeader();
  if (!buildOnly) {
    watch.OnDownload([&files, kind = request->kind, header](CallWatch& w) {
      PlanDownload(w, files, kind, header);
    });
  }

  // Building only, the download step finds no device, so it stops before
  // anything is announced, once the device files are written.
  platform::AbsentDevice nowhere;
  const retaillink::link::LinkServices link = d.Services();
  const retaillink::link::LinkServices used{buildOnly ? nowhere : link.device, link.clock,
                                            link.workers, link.pump, watched};
  const std::array<char, 2> separator{static_cast<char>(prep.ImportSeparator()), '\0'};
  int code = 0;
  import::ImportFailure failure;
  try {
    const host::WatchedCall call(d.slot, watch);
    const retaillink::link::WatchedLink stopping(used, watch);
    code = RunImport(stopping.Services(), *request, codes, header, separator.data(), failure);
  } catch (const retaillink::link::Stopped&) {
    TakeFindings(r, prep);
    r.lines = static_cast<std::uint64_t>(import::LineCountResult(watch.LineEnds(), header));
    const std::string text = request->path;
    if (!watch.Downloading())
      Fail(RL_CANCELLED, "cancelled while the device files of " + text +
                             " were built: none is left, and nothing was sent");
    // Stopped in the download: the device files stay built, and the files
    // before the one stopped stay sent.
    TakeFiles(r, watch);
    Fail(RL_CANCELLED,
         host::CancelWords(watch, "in the download of " + text +
                                      ", between two device files: nothing more was sent") +
             (watch.Sent().partial ? "; the device holds a partial file" : "") +
             "; the device files of " + text + " stay built");
  }
  r.code = code;
  if (failure.cause == import::ImportFailure::Cause::kFile) r.failure = failure.Text();
  TakeFindings(r, prep);
  // Refused while the import read it, or changed: the import stopped as on
  // a read error, and no device file is left.
  if (prep.StoppedReading()) FailRefused(prep);
  r.lines = code >= 0
                ? static_cast<std::uint64_t>(code)
                : static_cast<std::uint64_t>(import::LineCountResult(watch.LineEnds(), header));
  const bool built = code >= 0 || code <= import::kDeviceNotOpened;
  // Building only, no download sized the files.
  if (built && buildOnly) SizeFiles(watch, files);
  if (built) TakeFiles(r, watch);
  if (code >= 0 || (buildOnly && code == import::kDeviceNotOpened)) return RL_OK;
  FailImport(d, code, *request, failure, watch);
}

}  // namespace

extern "C" {

RL_API void RL_CALL rl_import_request_init(rl_import_request* request, rl_import_kind kind,
                                           const char* path) {
  if (request == nullptr) return;
  *request = rl_import_request{};
  // Whatever the kind (rl_import refuses an unknown one), its bytes as given.
  std::memcpy(&request->kind, &kind, sizeof kind);
  request->path = path;
}

RL_API rl_status RL_CALL rl_import(rl_device* handle, const rl_import_request* request,
                                   const rl_events* events, rl_import_result** result) {
  if (result != nullptr) *result = nullptr;
  if (result == nullptr) {
    return host::WithoutHandle([&]() -> rl_status {
      Fail(RL_BAD_INPUT, "rl_import: no place for the result (result is NULL)");
    });
  }
  if (handle == nullptr && request != nullptr &&
      (request->build_only != 0 || request->check_only != 0)) {
    // Building only and a check need no device: a handle of their own,
    // untraced.
    return host::WithoutHandle([&] {
      const std::unique_ptr<rl_device> own = host::MakeDetachedHandle();
      return Import(*own, request, events, result);
    });
  }
  return host::OnHandle(handle, [&](rl_device& d) { return Import(d, request, events, result); });
}

RL_API uint64_t RL_CALL rl_import_lines(const rl_import_result* result) {
  return result == nullptr ? 0 : result->lines;
}

RL_API uint64_t RL_CALL rl_import_records(const rl_import_result* result) {
  return result == nullptr ? 0 : result->records;
}

RL_API uint64_t RL_CALL rl_import_skipped(const rl_import_result* result) {
  return result == nullptr ? 0 : result->skipped;
}

RL_API int RL_CALL rl_import_code(const rl_import_result* result) {
  return result == nullptr ? 0 : result->code;
}

RL_API const char* RL_CALL rl_import_failure(const rl_import_result* result) {
  return result == nullptr ? "" : result->failure.c_str();
}

RL_API size_t RL_CALL rl_import_file_count(const rl_import_result* result) {
  return result == nullptr ? 0 : result->files.size();
}

RL_API const rl_import_file* RL_CALL rl_import_file_at(const rl_import_result* result,
                                                       size_t index) {
  if (result == nullptr || index >= result->files.size()) return nullptr;
  return &result->files[index];
}

RL_API size_t RL_CALL rl_import_finding_count(const rl_import_result* result) {
  return result == nullptr ? 0 : result->findings.size();
}

RL_API const rl_finding* RL_CALL rl_import_finding_at(const rl_import_result* result,
                                                      size_t index) {
  if (result == nullptr || index >= result->findings.size()) return nullptr;
  return &result->findings[index];
}

RL_API uint64_t RL_CALL rl_import_count_of(const rl_import_result* result, rl_finding_kind kind) {
  const int k = host::EnumValue(kind);
  if (result == nullptr || k < 1 || k > static_cast<int>(prepare::kFindingKinds)) return 0;
  return result->found.Count(static_cast<prepare::FindingKind>(k - 1));
}

RL_API uint64_t RL_CALL rl_import_refusals(const rl_import_result* result) {
  return result == nullptr ? 0 : result->found.Count(prepare::Severity::kRefusal);
}

RL_API uint64_t RL_CALL rl_import_warnings(const rl_import_result* result) {
  return result == nullptr ? 0 : result->found.Count(prepare::Severity::kWarning);
}

RL_API const rl_finding* RL_CALL rl_import_first_refusal(const rl_import_result* result) {
  return result == nullptr ? nullptr : result->firstRefusal;
}

RL_API const rl_detection* RL_CALL rl_import_detection(const rl_import_result* result) {
  return result == nullptr ? nullptr : &result->detection;
}

RL_API size_t RL_CALL rl_import_note_count(const rl_import_result* result) {
  return result == nullptr ? 0 : result->notes.size();
}

RL_API const char* RL_CALL rl_import_note_at(const rl_import_result* result, size_t index) {
  if (result == nullptr || index >= result->notes.size()) return nullptr;
  return result->notes[index].c_str();
}

RL_API void RL_CALL rl_import_free(rl_import_result* result) { delete result; }

}  // extern "C"

// The host API's imports: a request checked whole before anything is
// touched, the core's import on the handle's seams with its watch, and a
// result that says what was built and what the device took of it.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/call_watch.hpp"
#include "host/host_device.hpp"
#include "import/base_import.hpp"
#include "import/bill_import.hpp"
#include "import/download_step.hpp"
#include "import/goods_import.hpp"
#include "import/k8_goods_import.hpp"
#include "platform/virtual/stand_ins.hpp"
#include "retaillink_host.h"

using retaillink::host::CallWatch;
using retaillink::host::Fail;
using retaillink::host::WatchedFile;
namespace host = retaillink::host;
namespace import = retaillink::import;
namespace platform = retaillink::platform;

struct rl_import_result {
  std::uint64_t lines = 0;
  std::vector<std::string> names;
  std::vector<rl_import_file> files;  // their names point into names
};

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
                             const CallWatch& watch, const WatchedFile* current) {
  const std::string text = request.path;
  const std::string file = current ? current->name : std::string("a device file");
  switch (code) {
    case import::kTextNotOpened:
      Fail(RL_FILE_ERROR, text + " cannot be opened or read: nothing is downloaded");
    case import::kStaleNotDeleted:
      Fail(RL_FILE_ERROR, "a device file of " + text +
                              " exists and cannot be removed (a folder never is): the text file "
                              "is not read");
    case import::kDeviceFileFailed:
      Fail(RL_FILE_ERROR,
           "a device file of " + text + " cannot be created or written: nothing is downloaded");
    case import::kDeviceNotOpened: {
      const host::HostFailure why =
          host::ConnectionFailure(d, d.watch->LastCount() == 1 ? retaillink::link::kOpenFailed
                                                               : retaillink::link::kNotOneDevice);
      Fail(why.status,
           why.words + ": the device files of " + text + " are built, nothing is downloaded");
    }
    case import::kAnnounceFailed:
      Fail(RL_FILE_ERROR, file + " could not be announced: it cannot be opened");
    case import::kTransferFailed:
      Fail(RL_FILE_ERROR, file + " could not be sent: a read of it failed");
  }
  (void)watch;
  Fail(RL_INTERNAL_ERROR, "the import gave a result it does not give");
}

int RunImport(const retaillink::link::LinkServices& link, const rl_import_request& request,
              const std::vector<int>& codes, const char* separator) {
  const import::ImportArguments args{request.path, request.header != 0 ? 1 : 0, separator};
  switch (request.kind) {
    case RL_IMPORT_GOODS: return import::ImportGoods(link, args, codes[0], codes[1], codes[2]);
    case RL_IMPORT_GOODS_K8: return import::ImportK8Goods(link, args, codes[0], codes[1]);
    case RL_IMPORT_BASE: return import::ImportTextBase(link, args, codes[0]);
    case RL_IMPORT_BILL: return import::ImportTextBill(link, args, codes[0], request.tag);
  }
  return import::kTextNotOpened;
}

std::unique_ptr<rl_import_result> ResultOf(CallWatch& watch, std::uint64_t lines) {
  auto result = std::make_unique<rl_import_result>();
  result->lines = lines;
  for (const WatchedFile& file : watch.Files()) result->names.push_back(file.name);
  for (std::size_t i = 0; i < watch.Files().size(); ++i) {
    const WatchedFile& file = watch.Files()[i];
    const bool sent = file.reached && file.sent.reports == file.sent.reports_total;
    result->files.push_back(rl_import_file{result->names[i].c_str(), file.letter, file.code,
                                           file.size, sent ? 1 : 0, file.sent});
  }
  return result;
}

// The import on a device (a handle's, or none for building only).
rl_status Import(rl_device& d, const rl_import_request* request, const rl_events* events,
                 rl_import_result** result) {
  if (request == nullptr) Fail(RL_BAD_INPUT, "no import request (request is NULL)");
  const int kind = host::EnumValue(request->kind);
  const KindPlan* plan = PlanOf(kind);
  if (plan == nullptr)
    Fail(RL_BAD_INPUT, "import kind " + std::to_string(kind) +
                           " is not one of RL_IMPORT_GOODS, RL_IMPORT_GOODS_K8, "
                           "RL_IMPORT_BASE, RL_IMPORT_BILL");
  if (request->path == nullptr || request->path[0] == '\0')
    Fail(RL_BAD_INPUT, "no text file to import (the path is empty)");
  if (request->separator < 1 || request->separator > 255)
    Fail(RL_BAD_INPUT,
         "the separator is a byte from 1 to 255, not " + std::to_string(request->separator));
  const std::vector<int> codes = CodesOf(*request, *plan);
  const std::array<char, 2> separator{static_cast<char>(request->separator), '\0'};

  platform::FileSystem& files = d.environment->Files();
  CallWatch watch(events);
  const platform::NativePath textPath = files.ConvertPath(request->path);
  std::uint64_t textSize = 0;
  if (const auto text = files.OpenForReading(textPath)) text->Size(textSize);
  watch.ReadsText(textPath, request->path, textSize);
  for (std::size_t i = 0; i < plan->letters.size(); ++i) {
    WatchedFile file;
    file.letter = plan->letters[i];
    file.name = import::DeviceFileName(request->path, file.letter);
    file.path = files.ConvertPath(file.name.c_str());
    file.code = codes[i];
    watch.AddFile(std::move(file));
  }
  const bool buildOnly = request->build_only != 0;
  if (!buildOnly) {
    watch.PacingUnknown();
    watch.OnDownload([&files, kind = request->kind, header = request->header != 0](CallWatch& w) {
      PlanDownload(w, files, kind, header);
    });
  }

  // Building only, the download step finds no device, so it stops before
  // anything is announced, once the device files are written.
  platform::AbsentDevice nowhere;
  retaillink::link::LinkServices link = d.Services();
  const retaillink::link::LinkServices used{buildOnly ? nowhere : link.device, link.clock,
                                            link.pump, link.files};
  int code = 0;
  {
    const host::WatchedCall watched(d.slot, watch);
    code = RunImport(used, *request, codes, separator.data());
  }
  const std::uint64_t lines = code >= 0 ? static_cast<std::uint64_t>(code)
                                        : static_cast<std::uint64_t>(import::LineCountResult(
                                              watch.LineEnds(), request->header != 0));
  const bool built = code >= 0 || code <= import::kDeviceNotOpened;
  // Building only, no download sized the files.
  if (built && buildOnly) SizeFiles(watch, files);
  if (built) *result = ResultOf(watch, lines).release();
  if (code >= 0 || (buildOnly && code == import::kDeviceNotOpened)) return RL_OK;
  FailImport(d, code, *request, watch, watch.Current());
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
  request->separator = '\t';
}

RL_API rl_status RL_CALL rl_import(rl_device* handle, const rl_import_request* request,
                                   const rl_events* events, rl_import_result** result) {
  if (result != nullptr) *result = nullptr;
  if (result == nullptr) {
    return host::WithoutHandle([&]() -> rl_status {
      Fail(RL_BAD_INPUT, "rl_import: no place for the result (result is NULL)");
    });
  }
  if (handle == nullptr && request != nullptr && request->build_only != 0) {
    // Building only needs no device: a handle of its own, untraced.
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

RL_API size_t RL_CALL rl_import_file_count(const rl_import_result* result) {
  return result == nullptr ? 0 : result->files.size();
}

RL_API const rl_import_file* RL_CALL rl_import_file_at(const rl_import_result* result,
                                                       size_t index) {
  if (result == nullptr || index >= result->files.size()) return nullptr;
  return &result->files[index];
}

RL_API void RL_CALL rl_import_free(rl_import_result* result) { delete result; }

}  // extern "C"

#include "import/import_step.hpp"

#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace retaillink::import {
namespace {

// The device files of one import, in download order. Files that a failure
// leaves open are closed last to first.
class ImportFiles final : public LaterFiles {
 public:
  ImportFiles(platform::FileSystem& fs, std::string_view textPath,
              std::span<const DeviceFileStep> steps) {
    if (steps.empty()) throw std::invalid_argument("an import without device files");
    files_.reserve(steps.size());
    for (const DeviceFileStep& step : steps)
      files_.push_back(std::make_unique<DeviceFile>(fs, textPath, step.letter));
  }
  ~ImportFiles() {
    while (!files_.empty()) files_.pop_back();
  }
  ImportFiles(const ImportFiles&) = delete;
  ImportFiles& operator=(const ImportFiles&) = delete;

  std::size_t Count() const { return files_.size(); }
  DeviceFile& At(std::size_t i) { return *files_[i]; }
  DeviceFile& Reading() { return *files_.front(); }

  bool Write(char letter, const Writer& write) override {
    for (std::size_t i = 1; i < files_.size(); ++i) {
      DeviceFile& file = *files_[i];
      if (file.Letter() == letter) return write(file) && file.Close();
    }
    throw std::invalid_argument("no later device file of that letter");
  }

  // The first file whose step failed, when one did.
  const DeviceFile* FirstFailed() const {
    for (const auto& file : files_)
      if (file->LastFailure()) return file.get();
    return nullptr;
  }

  // Closes every later file that is still open; false when a close failed.
  bool CloseLaterFiles() {
    bool closed = true;
    for (std::size_t i = 1; i < files_.size(); ++i) closed = files_[i]->Close() && closed;
    return closed;
  }

  // Gives every file, all of them complete, its own name, in download order.
  // When one keeps its partial name, those already in place are withdrawn
  // again: an import that fails leaves no device file.
  bool PutAllInPlace() {
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (files_[i]->PutInPlace()) continue;
      for (std::size_t j = 0; j < i; ++j) files_[j]->Withdraw();
      return false;
    }
    return true;
  }

 private:
  std::vector<std::unique_ptr<DeviceFile>> files_;
};

// Records why the import failed, where the caller asked for it.
class FailureRecord {
 public:
  explicit FailureRecord(ImportFailure* into) : into_(into) {
    if (into_) *into_ = {};
  }

  void Cause(ImportFailure::Cause cause) {
    if (!into_) return;
    *into_ = {};
    into_->cause = cause;
  }
  void File(std::string name, FileOperation operation, std::error_code error) {
    if (!into_) return;
    into_->cause = ImportFailure::Cause::kFile;
    into_->file = std::move(name);
    into_->operation = operation;
    into_->error = error;
  }
  // What the device file could not do: under its own name when it was to
  // be deleted or put in place, under its partial name otherwise.
  void From(const DeviceFile* file) {
    if (!file || !file->LastFailure()) return;
    const DeviceFile::Failure& failure = *file->LastFailure();
    const bool ownName = failure.operation == FileOperation::kDelete ||
                         failure.operation == FileOperation::kPutInPlace;
    File(ownName ? file->Name() : file->Name() + static_cast<char>(platform::kPartialMark),
         failure.operation, failure.error);
  }

 private:
  ImportFailure* into_;
};

struct ReadingResult {
  int failure = 0;          // 0; -1 text file not opened or read error; -3 write error
  std::uint64_t lines = 0;  // lines ended by a carriage return, header included
};

// Opens the text file (-1), creates the reading file (-3), hands every line
// to the import and, once the whole file is read, lets it write what is
// pending and begin ordering what it gathered. The text file is closed
// first, then the reading file; a failed close of the reading file is a
// write error too.
ReadingResult ReadIntoReadingFile(const link::LinkServices& link, const char* textPath,
                                  const TextLayout& layout, DeviceFile& file,
                                  ImportRecords& records, FailureRecord& record) {
  std::unique_ptr<platform::InputFile> text = OpenTextFile(link.files, textPath);
  if (!text) {
    record.File(textPath, FileOperation::kOpen, link.files.LastError());
    return {kTextNotOpened, 0};
  }
  if (const int created = file.Create(); created != 0) {
    record.From(&file);
    return {created, 0};
  }

  const LineHandler onLine = [&](TextColumns columns) { return records.AddLine(columns, file); };
  ReadOutcome outcome = ReadTextLines(*text, link.pump, layout, onLine);
  text.reset();
  if (outcome.status == ReadStatus::kComplete && !records.FinishReading(file))
    outcome.status = ReadStatus::kWriteError;
  if (outcome.status == ReadStatus::kComplete) records.StartOrdering(link.workers);
  if (!file.Close() && outcome.status == ReadStatus::kComplete)
    outcome.status = ReadStatus::kWriteError;
  if (outcome.status == ReadStatus::kReadError) record.File(textPath, FileOperation::kRead, {});
  if (outcome.status == ReadStatus::kWriteError) record.From(&file);
  return {ReadingFailure(outcome.status), outcome.lines};
}

int RunImport(const link::LinkServices& link, const ImportArguments& args, const ImportPlan& plan,
              ImportRecords& records, FailureRecord& record) {
  // An empty path would name device files of the letter alone in the
  // current directory; it is refused before anything is deleted.
  if (IsEmptyTextPath(link.files, args.path)) {
    record.Cause(ImportFailure::Cause::kEmptyPath);
    return kTextNotOpened;
  }
  // Last of all, after the files below are gone: the import returns when
  // every file it removed is gone for good.
  struct SettledRemovals {
    platform::FileSystem& files;
    ~SettledRemovals() { files.SettleRemovals(); }
  } settled{link.files};
  // The files are held until the import returns: while it downloads them,
  // no other import of the same text file deletes or replaces them.
  ImportFiles files(link.files, args.path, plan.files);

  for (std::size_t i = 0; i < files.Count(); ++i) {
    DeviceFile& file = files.At(i);
    if (const int r = file.DeleteStale(); r != 0) {
      record.From(&file);
      return r;
    }
    // The reading file is created once the text file is open.
    if (i == 0) continue;
    if (const int r = file.Create(); r != 0) {
      record.From(&file);
      return r;
    }
  }

  const TextLayout layout{SeparatorByte(args.separator), plan.columnCount, plan.columnBuffer,
                          HasHeader(args.header)};
  const ReadingResult reading =
      ReadIntoReadingFile(link, args.path, layout, files.Reading(), records, record);
  if (reading.failure != 0) return reading.failure;
  if (!records.WriteLaterFiles(files, link.pump) || !files.CloseLaterFiles() ||
      !files.PutAllInPlace()) {
    record.From(files.FirstFailed());
    return kDeviceFileFailed;
  }

  const int lines = LineCountResult(reading.lines, layout.header);
  std::vector<DownloadItem> items;
  items.reserve(files.Count());
  for (std::size_t i = 0; i < files.Count(); ++i) {
    const DeviceFileStep& step = plan.files[i];
    items.push_back({files.At(i).Name().c_str(), step.code,
                     step.furtherPauseMs ? step.furtherPauseMs(lines) : 0});
  }
  if (const int r = DownloadDeviceFiles(link, items); r != 0) return r;
  return lines;
}

}  // namespace

int ImportToDeviceFiles(const link::LinkServices& link, const ImportArguments& args,
                        const ImportPlan& plan, ImportRecords& records) {
  FailureRecord record(args.failure);
  try {
    return RunImport(link, args, plan, records, record);
  } catch (const std::bad_alloc&) {
    // Every file is closed and no partial file is left by now.
    record.Cause(ImportFailure::Cause::kOutOfMemory);
    return kDeviceFileFailed;
  }
}

}  // namespace retaillink::import

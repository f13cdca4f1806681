// Text preparation: a person's list, as a spreadsheet or an editor saved
// it, made into what an import reads (the library's own form: CR LF lines,
// one separator byte, no quotes, amounts with a dot, texts in code page
// 936), or refused, with the line, the column and the way out.
//
//   import_columns   what each import takes from each column
//   csv_reader       the fields of the text: quotes, separators, line ends
//   record_preparer  each record checked against its columns, and written
//                    in the library's form
//   amounts          amounts as people write them, in the dot form
//   code_page_936    the device's characters; unicode_text UTF-8 and UTF-16
//   findings         what is found, as plain data
//   text_survey      step 1 below, the survey of the file's first lines
//
// The course of an import:
//   1. Survey: what is at the path (anything but a regular file is refused
//      with its kind), then the file's first lines: its byte order mark and
//      character set, its line ends, its separator and whether it quotes
//      its fields (each found, unless an option says it, is a Note).
//   2. A file already in the library's form is read by the import as it is;
//      the reading is checked as it goes (ReadAsItIs), and a refusal stops
//      it as a read error, so the import builds nothing. Any other file is
//      checked whole first (Check): its findings, the size of its prepared
//      form and a separator byte that no field holds; a refusal stops here.
//   3. The import reads the file through PreparedFiles under its own name,
//      in the pieces it asks for, each made as it is read: no copy of the
//      file is made, and memory stays fixed. A file that changed since it
//      was looked at (its size, time of writing or identity, or, when it is
//      prepared, its bytes) is a read error too, never read short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/seams/file_system.hpp"
#include "platform/seams/workers.hpp"
#include "prepare/amounts.hpp"
#include "prepare/csv_reader.hpp"
#include "prepare/findings.hpp"
#include "prepare/import_columns.hpp"
#include "prepare/record_preparer.hpp"

namespace retaillink::prepare {

enum class SourceEncoding { kCodePage936, kUtf8, kUtf16Le, kUtf16Be };

// The survey, the check and the reading beneath the import read a file in
// pieces of this size.
inline constexpr std::size_t kPreparationPiece = 4096;

// What the user says of the file; every "detect" is found from its start.
struct PreparationOptions {
  ImportKind kind = ImportKind::kGoods;
  bool header = false;
  std::optional<std::uint8_t> separator;
  std::optional<LineEnds> lineEnds;
  std::optional<SourceEncoding> encoding;
  std::optional<bool> quotes;  // read quoted fields, or take quotes as data
  AmountRules amounts;
  bool cut = false;
  bool skipBlank = false;
  bool allowEmpty = false;     // a list that yields no record is imported (it empties the device)
  bool showCharacters = true;  // words show a character, not only its code
  // A file read as it is, is checked on a thread of its own while the
  // import reads it (else on the import's thread, in each read): as a job
  // of these workers (none: in each read).
  bool checkAlongside = true;
  platform::Workers* workers = nullptr;
};

// What the survey found, and whether it found it (true) or was told.
struct Detection {
  SourceEncoding encoding = SourceEncoding::kCodePage936;
  std::size_t byteOrderMark = 0;  // bytes of it at the start (dropped)
  bool encodingFound = false;     // from the contents, without a byte order mark
  LineEnds lineEnds = LineEnds::kDevice;
  bool lineEndsFound = false;
  std::uint8_t separator = ',';
  bool separatorFound = false;    // a candidate stood in the first lines
  std::uint64_t sampleLines = 0;  // the first lines looked at that are not empty
  Quoting quoting = Quoting::kWatch;
  bool quotesFound = false;
  std::uint64_t firstQuotedLine = 0;
};

// The words for what the survey found without being told: "separator: tab,
// found in the first 12 lines of goods.txt (--separator sets another)".
std::vector<std::string> DetectionNotes(const Detection& detection,
                                        const PreparationOptions& options, const std::string& file);

// The words for a kind of thing that is not a regular file: "a FIFO (named
// pipe)", "a directory", ...
std::string FileKindWords(platform::FileKind kind);

class TextPreparation {
 public:
  using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

  TextPreparation(platform::FileSystem& files, std::string path, PreparationOptions options);
  ~TextPreparation();
  TextPreparation(const TextPreparation&) = delete;
  TextPreparation& operator=(const TextPreparation&) = delete;

  // Step 1. false when the file is refused (Found() says why).
  bool Survey();
  const Detection& Detected() const { return detection_; }

  // Whether the import can read the file as it is: the library's own form
  // in the first lines, and no option that changes a byte.
  bool ReadAsItIs() const;

  // Step 2 for a file that is prepared (and for a dry run of any file):
  // reads it whole and checks every record. false when it is refused.
  bool Check(const Progress& progress = {});

  // What the import is given: the header flag, the separator, and the file
  // seam that reads the text file (Step 3). The seam forwards every other
  // file to `inner`.
  bool ImportHeader() const;
  std::uint8_t ImportSeparator() const { return importSeparator_; }
  std::unique_ptr<platform::FileSystem> FilesForImport(platform::FileSystem& inner);

  const Findings& Found() const { return findings_; }
  // After Check, or after the import read the file.
  std::uint64_t Records() const { return records_; }
  std::uint64_t Skipped() const { return skipped_; }
  std::uint64_t FileSize() const { return facts_.size; }
  // The size of the text the import reads (after Check, or of the file as
  // it is).
  std::uint64_t PreparedSize() const { return preparedSize_; }
  const PreparationOptions& Options() const { return options_; }
  const std::string& Path() const { return path_; }
  // Whether the import stopped on a refusal found while it read (the file
  // read as it is), or on a file that changed.
  bool StoppedReading() const { return stopped_; }

 private:
  class Input;
  friend class Input;

  void Refuse(FindingKind kind, std::string what, std::string hint);
  PreparationPlan Plan() const;
  // The facts of the file now, and a refusal when they differ from the survey's.
  bool Unchanged();
  bool ChooseSeparator(const RecordPreparer& preparer);

  platform::FileSystem& files_;
  std::string path_;
  platform::NativePath nativePath_;
  PreparationOptions options_;
  Detection detection_;
  platform::FileFacts facts_;
  Findings findings_;
  bool checked_ = false;
  std::uint64_t preparedSize_ = 0;
  std::uint64_t rawHash_ = 0;  // of the bytes checked
  std::uint8_t importSeparator_ = ',';
  std::uint64_t records_ = 0;
  std::uint64_t skipped_ = 0;
  bool stopped_ = false;
};

}  // namespace retaillink::prepare

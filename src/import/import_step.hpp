// The course of every import: its device files are named, deleted, created,
// written, closed, put in place and downloaded by this one step, in one
// order.
//
// An import has one or more device files, given in download order. The
// first receives records while the text lines are read (the reading file);
// the others are written after the reading, from what it gathered (the later
// files). Each is written under its partial name and takes its own name
// only once all of them are complete (DeviceFile). The step:
//   1. refuses an empty path (-1);
//   2. deletes a stale reading file (-2);
//   3. for each later file, in download order: deletes a stale one (-2) and
//      creates it (-3);
//   4. opens the text file (-1) and creates the reading file (-3);
//   5. reads the lines into records, then lets the import finish what is
//      pending; closes the text file;
//   6. lets the import begin ordering what the reading gathered, as jobs of
//      the workers that run while the next steps do (the goods imports sort
//      their index entries); closes the reading file;
//   7. lets the import write the later files, each closed once written
//      (a later file that needs the order waits for it there);
//   8. gives every file its own name, in download order (-3);
//   9. reopens the device and downloads the files in order (-4, -5, -6);
//  10. returns the line count.
// A failure from step 2 on ends the import: its files are closed and their
// partial files removed, nothing is downloaded, and no device file is left
// under its name, since the stale ones were deleted and the new ones never
// took their names; the jobs of step 6 are joined before the import
// returns. Memory that runs out ends it the same way, with -3. Once step 8
// is done, the device files stay on disk whatever the download gives. The
// import holds its files until it returns (DeviceFile), so that another
// import of the same text file running at the same time neither takes them
// for leftovers nor replaces them while they are downloaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "import/text_import.hpp"

namespace retaillink::import {

// One device file of an import: the letter that names it, the command code
// that announces it, and a further pause of its own before it is announced
// (from the line count; none when not given).
struct DeviceFileStep {
  char letter;
  std::int32_t code;
  std::uint32_t (*furtherPauseMs)(int lineCount) = nullptr;
};

// The text an import reads and the device files it writes.
struct ImportPlan {
  std::size_t columnCount;                // columns kept per line
  std::size_t columnBuffer;               // the buffer of each column (its text is 1 byte shorter)
  std::span<const DeviceFileStep> files;  // download order; the first is the reading file
};

// The later files of an import, for it to write in the order its format
// needs.
class LaterFiles {
 public:
  using Writer = std::function<bool(DeviceFile& file)>;

  // Writes the later file of that letter with `write`, then closes it. false
  // when the writer or the close failed: the import then stops with -3.
  virtual bool Write(char letter, const Writer& write) = 0;

 protected:
  ~LaterFiles() = default;
};

// What an import makes of its text lines.
class ImportRecords {
 public:
  virtual ~ImportRecords() = default;
  // One line's trimmed columns (not the header line). Records go to the
  // reading file. false on a write error.
  virtual bool AddLine(TextColumns columns, DeviceFile& readingFile) = 0;
  // The text file has been read to its end: writes what is still pending to
  // the reading file. false on a write error.
  virtual bool FinishReading(DeviceFile& /*readingFile*/) { return true; }
  // Everything is read: begins, as jobs of workers, the work that puts in
  // order what the reading gathered, to run while the reading file is
  // closed and the later files are written. The import joins the jobs
  // where it needs their work, and at the latest when it ends.
  virtual void StartOrdering(platform::Workers& /*workers*/) {}
  // The reading file is closed: writes every later file from what the
  // reading gathered. false once a write failed.
  virtual bool WriteLaterFiles(LaterFiles& /*files*/, platform::MessagePump& /*pump*/) {
    return true;
  }
};

// Runs an import through the steps above; the line count or the failure
// code of the step that failed. Where args.failure is given, it says why
// the import failed: the file and the system's reason, or memory.
int ImportToDeviceFiles(const link::LinkServices& link, const ImportArguments& args,
                        const ImportPlan& plan, ImportRecords& records);

}  // namespace retaillink::import

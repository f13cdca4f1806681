// Data import: host text files become device files, which are then
// downloaded to the device.
//
// The shared machinery every import uses:
//   text_reader     ReadTextLines, TextLineSplitter, TrimTrailingBlanks,
//                   SeparatorByte, HasHeader
//   fixed_point     ParseFixedPoint
//   record_fields   CutToLimit, length bytes, PutText; checked reads,
//                   Malformed, FileReading; the big-endian integers of
//                   bytes/big_endian
//   device_file     DeviceFileName, IsEmptyTextPath, OpenTextFile, DeviceFile
//   import_failure  ImportFailure: why an import failed (a file and the
//                   system's reason, or memory that ran out)
//   block_layout    BlockBuffer, WriteBlock
//   growing_storage PiecedBytes, GrowingArray: storage that grows without
//                   copying what it holds
//   paged_layout    PageCursor, PagedWriter, WalkPagedRecords
//   download_step   DownloadDeviceFiles
//   import_step     ImportToDeviceFiles: the course of every import
//   result_codes    ImportResult, LineCountResult
// The formats, each with its builders and readers:
//   goods_files     goods records (both goods imports), index and lot records
//   block_files     the base data block and the bill blocks
//
// The life of an import call (import_step): refuse an empty path (-1); name
// the device files and delete stale ones (-2); open the text file (-1);
// create the device files under their partial names (-3); read the lines,
// building records; close every file and give each its own name (-3);
// reopen the device and download the files (-4, -5, -6); return the line
// count. A read error (-1) or a write error (-3) once the reading has begun
// stops the import: its files are closed, no device file keeps or takes
// its name, and nothing is downloaded. Memory that runs out ends it the
// same way, with -3.
#pragma once

#include "import/block_layout.hpp"
#include "import/device_file.hpp"
#include "import/download_step.hpp"
#include "import/fixed_point.hpp"
#include "import/import_failure.hpp"
#include "import/paged_layout.hpp"
#include "import/record_fields.hpp"
#include "import/result_codes.hpp"
#include "import/text_reader.hpp"
#include "link/device_link.hpp"

namespace retaillink::import {

// Drains the host's messages (the platform pump; the progress hook on Linux).
inline void PumpMessages(const link::LinkServices& link) { link.pump.PumpMessages(); }

// What the reading's end means for the import: 0 when the whole file was
// read, kTextNotOpened after a read error, kDeviceFileFailed after a write
// error.
inline int ReadingFailure(ReadStatus status) {
  switch (status) {
    case ReadStatus::kComplete: return 0;
    case ReadStatus::kReadError: return kTextNotOpened;
    case ReadStatus::kWriteError: return kDeviceFileFailed;
  }
  return kDeviceFileFailed;
}

// The first three arguments of every import export, and where the import
// records why it failed, when the caller wants to know.
struct ImportArguments {
  const char* path = nullptr;        // the host text file
  std::int32_t header = 0;           // above 0: the first line is a header
  const char* separator = nullptr;   // its first byte separates the columns
  ImportFailure* failure = nullptr;  // cleared, then filled when a file or memory fails it
};

}  // namespace retaillink::import

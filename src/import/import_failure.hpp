// Why an import failed, beyond its result code: what a message about the
// failure must say that the code alone does not (-3 is given both for a
// disk that is full and for memory that ran out).
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace retaillink::import {

// What could not be done with a file.
enum class FileOperation : std::uint8_t {
  kOpen,        // the text file, for reading
  kRead,        // the text file, to its end
  kDelete,      // a stale device file
  kCreate,      // a partial file
  kWrite,       // a partial file: a write, the flush to the disk, or the close
  kPutInPlace,  // a complete device file, under its own name
};

// The words for an operation: "cannot be created", ...
const char* CannotWords(FileOperation operation);

struct ImportFailure {
  enum class Cause : std::uint8_t {
    kNone,         // nothing recorded: the import succeeded, or the device failed it
    kEmptyPath,    // the text file's path is empty
    kOutOfMemory,  // the process ran out of memory while the files were built
    kFile,         // a file operation failed
  };
  Cause cause = Cause::kNone;
  // With kFile: the file as the import names it (a partial file's name ends
  // in ~), what could not be done, and the system's reason, empty when it
  // gave none.
  std::string file;
  FileOperation operation = FileOperation::kOpen;
  std::error_code error;

  // One line: "goods.txtG~ cannot be written: No space left on device",
  // "memory ran out while the device files were built". Empty for kNone.
  std::string Text() const;
};

}  // namespace retaillink::import

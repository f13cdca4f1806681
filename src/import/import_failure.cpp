/*
 * Turns a recorded import failure into one line for a message: fixed words when the cause alone
 * explains it, otherwise the file, the failed operation and the system's reason.
 */
#include "import/import_failure.hpp"

namespace retaillink::import {

const char* CannotWords(FileOperation operation) {
  switch (operation) {
    case FileOperation::kOpen: return "cannot be opened for reading";
    case FileOperation::kRead: return "cannot be read to its end";
    case FileOperation::kDelete: return "cannot be deleted";
    case FileOperation::kCreate: return "cannot be created";
    case FileOperation::kWrite: return "cannot be written";
    case FileOperation::kPutInPlace: return "cannot be put in place";
  }
  // Reached only by a value outside the enumerators, as each of them returns above.
  return "cannot be used";
}

std::string ImportFailure::Text() const {
  switch (cause) {
    case Cause::kNone: return {};
    case Cause::kEmptyPath: return "the text file's path is empty";
    case Cause::kOutOfMemory: return "memory ran out while the device files were built";
    case Cause::kFile: break;
  }
  std::string text = file + " " + CannotWords(operation);
  // A zero code tests false: a read error is recorded with one, so its line ends at "cannot be
  // read to its end".
  if (error) text += ": " + error.message();
  return text;
}

}  // namespace retaillink::import

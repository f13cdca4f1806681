// Device files: naming, deleting a stale one, creating and writing one, and
// opening the text file they are made from. All file access goes through
// the file seam.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "import/import_failure.hpp"
#include "platform/seams/file_system.hpp"
#include "platform/seams/import_concurrency.hpp"

namespace retaillink::import {

// Letters that name the device files.
inline constexpr char kBaseDataLetter = 'D';
inline constexpr char kBillLetter = 'B';
inline constexpr char kGoodsLetter = 'G';
inline constexpr char kIndexLetter = 'I';
inline constexpr char kLotLetter = 'L';

// The text file's path with the letter appended directly after its last
// byte: data/goods.txt gives data/goods.txtG. No length limit of its own;
// the path rule decides later.
std::string DeviceFileName(std::string_view path, char letter);

// Whether an import refuses the path before touching any file: null, empty,
// or a text that the path rule turns into the empty path.
bool IsEmptyTextPath(platform::FileSystem& files, const char* path);

// Opens the text file for reading; nullptr when it cannot be opened.
std::unique_ptr<platform::InputFile> OpenTextFile(platform::FileSystem& files, const char* path);

// One device file of an import: its narrow name (for DownloadCMD and
// Transferfile), its path for the import's own file operations, and, once
// created, the open file. Writes are gathered in a buffer and go to the file
// in pieces of platform::kWritePiece (the one gathering of the file path: the
// layers below queue these pieces, none gathers them again); a failed write
// is remembered, and every later write and the close report it.
//
// A device file is written under its partial name (platform::PartialPath:
// its name and a tilde, in the same folder) and takes its own name only
// when it is complete, so that no file cut short by a failure, a killed
// process or a power loss ever carries a device file's name. The partial
// file is created exclusively and never through a link: what sits at the
// partial name (a file an interrupted import left) is removed first, and
// when anything is there still, the creation fails. The rename replaces
// whatever sits at the device file's name without following it.
//
// Two imports of one text file may run at once. Each holds its files from
// their creation until the DeviceFile is destroyed (platform::OutputFile):
// a partial file another import holds is not removed, so this import's
// creation fails, and a device file another import holds is not deleted.
// Renaming and removing check that the name still leads to this import's
// own file, so an import only ever puts its own complete files in place.
//
// Every device file of every import is deleted, created, closed and put in
// place here, and in the library only the import step (import_step) does
// so: Create when the file is to be written, Close once it is complete,
// PutInPlace once every file of the import is. A file destroyed before it
// was put in place was left unfinished by a failure: it is closed and its
// partial file removed.
class DeviceFile {
 public:
  DeviceFile(platform::FileSystem& files, std::string_view textPath, char letter);
  ~DeviceFile();
  DeviceFile(const DeviceFile&) = delete;
  DeviceFile& operator=(const DeviceFile&) = delete;

  const std::string& Name() const { return name_; }
  const platform::NativePath& Path() const { return path_; }
  const platform::NativePath& PartialPath() const { return partialPath_; }
  char Letter() const { return letter_; }

  // A file, link or directory of this name that exists is deleted; a
  // directory is never removed. 0, or kStaleNotDeleted when it exists still.
  int DeleteStale();
  // Removes what an interrupted import left at the partial name and creates
  // the partial file, exclusively. 0 or kDeviceFileFailed.
  int Create();

  // Appends bytes. false when this or an earlier write failed.
  bool Write(std::span<const std::uint8_t> bytes) {
    // Most writes are a record or a page: they join the piece gathered.
    if (bytes.size() <= gathered_.size() - used_ && !failed_ && open_) {
      if (!bytes.empty()) std::memcpy(gathered_.data() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      size_ += bytes.size();
      return true;
    }
    return WriteAround(bytes);
  }
  // Writes what is gathered, waits until it has reached the storage device,
  // and closes the file, still under its partial name. false when any write,
  // the flush or the close failed. Closing twice is harmless.
  bool Close();
  // Gives the closed, complete file its own name. false when it is not
  // complete or keeps its partial name.
  bool PutInPlace();
  // Removes the file from its own name again, after PutInPlace, when another
  // file of the import could not be put in place.
  void Withdraw();

  // Bytes handed to Write so far (what the file holds once closed).
  std::uint64_t Size() const { return size_; }
  bool Failed() const { return failed_; }

  // What the first step that failed could not do, and the system's reason.
  struct Failure {
    FileOperation operation;
    std::error_code error;
  };
  const std::optional<Failure>& LastFailure() const { return failure_; }

 private:
  bool FlushGathered();
  // Write, when the bytes do not fit the rest of the piece (or the file has
  // failed, or is not open).
  bool WriteAround(std::span<const std::uint8_t> bytes);
  void Record(FileOperation operation, std::error_code error);

  platform::FileSystem& files_;
  char letter_;
  std::string name_;
  platform::NativePath path_;
  platform::NativePath partialPath_;
  // From Create on, also once closed: the file stays held while it lives.
  std::unique_ptr<platform::OutputFile> out_;
  std::vector<std::uint8_t> gathered_;  // a piece, from the first write until the close
  std::size_t used_ = 0;                // bytes gathered in it
  std::uint64_t size_ = 0;
  std::optional<Failure> failure_;
  bool failed_ = false;
  bool created_ = false;  // a partial file of ours is on disk
  bool open_ = false;     // created and not closed yet: it takes writes
  bool closed_ = false;   // Close succeeded: the partial file is complete
  bool inPlace_ = false;  // the file has its own name
};

}  // namespace retaillink::import

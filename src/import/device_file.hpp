// Device files: naming, deleting a stale one, creating and writing one, and
// opening the text file they are made from. All file access goes through
// the file seam.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"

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
// in large pieces; a failed write is remembered, and every later write and
// the close report it.
//
// Every device file of every import is deleted, created and closed here,
// and in the library only the import step (import_step) does so: Create when
// the file is to be written, Close once it is complete. A file that is still
// open when it is destroyed was left unfinished by a failure; it is closed
// as it is.
class DeviceFile {
 public:
  DeviceFile(platform::FileSystem& files, std::string_view textPath, char letter);
  ~DeviceFile();
  DeviceFile(const DeviceFile&) = delete;
  DeviceFile& operator=(const DeviceFile&) = delete;

  const std::string& Name() const { return name_; }
  const platform::NativePath& Path() const { return path_; }
  char Letter() const { return letter_; }

  // A file or directory of this name that exists is deleted; a directory is
  // never removed. 0, or kStaleNotDeleted when it exists still.
  int DeleteStale();
  // Creates the file, replacing any file of that name. 0 or kDeviceFileFailed.
  int Create();

  // Appends bytes. false when this or an earlier write failed.
  bool Write(std::span<const std::uint8_t> bytes);
  // Writes what is gathered and closes the file. false when any write or the
  // close failed. Closing twice is harmless.
  bool Close();

  // Bytes handed to Write so far (what the file holds once closed).
  std::uint64_t Size() const { return size_; }
  bool Failed() const { return failed_; }

 private:
  bool FlushGathered();

  platform::FileSystem& files_;
  char letter_;
  std::string name_;
  platform::NativePath path_;
  std::unique_ptr<platform::OutputFile> out_;
  std::vector<std::uint8_t> gathered_;
  std::uint64_t size_ = 0;
  bool failed_ = false;
};

}  // namespace retaillink::import

#include "import/device_file.hpp"

#include "import/result_codes.hpp"

namespace retaillink::import {
std::string DeviceFileName(std::string_view path, char letter) {
  std::string name;
  name.reserve(path.size() + 1);
  name.append(path);
  name.push_back(letter);
  return name;
}

bool IsEmptyTextPath(platform::FileSystem& files, const char* path) {
  return path == nullptr || path[0] == '\0' || files.ConvertPath(path).empty();
}

std::unique_ptr<platform::InputFile> OpenTextFile(platform::FileSystem& files, const char* path) {
  return files.OpenForReading(files.ConvertPath(path));
}

DeviceFile::DeviceFile(platform::FileSystem& files, std::string_view textPath, char letter)
    : files_(files),
      letter_(letter),
      name_(DeviceFileName(textPath, letter)),
      path_(files.ConvertPath(name_.c_str())),
      partialPath_(platform::PartialPath(path_)) {}

DeviceFile::~DeviceFile() {
  // Left unfinished: its partial file removed, and closed as it is,
  // without waiting for the disk.
  if (out_ && created_ && !inPlace_) out_->RemoveFrom(files_, partialPath_);
  out_.reset();
}

void DeviceFile::Record(FileOperation operation, std::error_code error) {
  if (!failure_) failure_ = Failure{operation, error};
}

int DeviceFile::DeleteStale() {
  if (!files_.Exists(path_)) return 0;
  if (files_.Remove(path_)) return 0;
  // Gone meanwhile (another import of the text file deleted it first):
  // there is nothing left to delete.
  const std::error_code why = files_.LastError();
  if (why == std::errc::no_such_file_or_directory) return 0;
  Record(FileOperation::kDelete, why);
  return kStaleNotDeleted;
}

int DeviceFile::Create() {
  // A name the path rule refuses gets no partial file either.
  if (platform::IsRefusedPath(path_)) {
    Record(FileOperation::kCreate, std::make_error_code(std::errc::filename_too_long));
    return kDeviceFileFailed;
  }
  // What an interrupted import of the same text file left. Whatever cannot
  // be removed (a live import's partial file among them), or appears again
  // at once, fails the exclusive creation.
  for (bool again = true;; again = false) {
    std::error_code left;
    if (!files_.Remove(partialPath_)) left = files_.LastError();
    out_ = files_.CreateNew(partialPath_);
    if (out_) break;
    const std::error_code why = files_.LastError();
    const bool appeared = left == std::errc::no_such_file_or_directory;
    // Another import created it between the two calls: once more, which
    // tells whether it holds it.
    if (again && appeared && why == std::errc::file_exists) continue;
    // What stayed at the partial name says more than "it exists".
    Record(FileOperation::kCreate, left && !appeared ? left : why);
    return kDeviceFileFailed;
  }
  created_ = true;
  open_ = true;
  used_ = 0;
  return 0;
}

bool DeviceFile::FlushGathered() {
  if (!failed_ && used_ > 0 && !out_->Write(std::span(gathered_).first(used_))) {
    failed_ = true;
    Record(FileOperation::kWrite, out_->Error());
  }
  used_ = 0;
  return !failed_;
}

bool DeviceFile::WriteAround(std::span<const std::uint8_t> bytes) {
  if (!open_) failed_ = true;
  if (failed_) return false;
  size_ += bytes.size();
  if (!FlushGathered()) return false;
  // The piece is made at the first write: the later files of an import are
  // created before the reading and written after it.
  if (gathered_.empty()) gathered_.resize(platform::kWritePiece);
  // A large piece goes straight to the file.
  if (bytes.size() >= gathered_.size()) {
    if (!out_->Write(bytes)) {
      failed_ = true;
      Record(FileOperation::kWrite, out_->Error());
    }
    return !failed_;
  }
  std::memcpy(gathered_.data(), bytes.data(), bytes.size());
  used_ = bytes.size();
  return true;
}

bool DeviceFile::Close() {
  if (!open_) return !failed_;
  open_ = false;
  FlushGathered();
  // The data reach the disk before the file can take its own name, so that
  // after a power loss the name points at the whole file or at none. The
  // folder is not flushed after the rename: that would only make the new
  // name itself survive a power loss, which nothing relies on (the files go
  // to the device at once, and a host that misses them imports again);
  // without it the folder holds, after a power loss, either no file of that
  // name or the complete one, never a part.
  if (!failed_ && !out_->Sync()) failed_ = true;
  if (!out_->Close()) failed_ = true;
  if (failed_) Record(FileOperation::kWrite, out_->Error());
  std::vector<std::uint8_t>().swap(gathered_);
  closed_ = !failed_;
  return !failed_;
}

bool DeviceFile::PutInPlace() {
  if (inPlace_) return true;
  if (!closed_ || failed_) return false;
  if (!out_->RenameTo(files_, partialPath_, path_)) {
    Record(FileOperation::kPutInPlace, files_.LastError());
    return false;
  }
  inPlace_ = true;
  return true;
}

void DeviceFile::Withdraw() {
  if (!inPlace_) return;
  out_->RemoveFrom(files_, path_);
  inPlace_ = false;
  created_ = false;
}

}  // namespace retaillink::import

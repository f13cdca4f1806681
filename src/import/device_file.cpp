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
  // Left unfinished: closed as it is, without waiting for the disk, and
  // its partial file removed.
  out_.reset();
  if (created_ && !inPlace_) files_.Remove(partialPath_);
}

int DeviceFile::DeleteStale() {
  if (!files_.Exists(path_)) return 0;
  return files_.Remove(path_) ? 0 : kStaleNotDeleted;
}

int DeviceFile::Create() {
  // A name the path rule refuses gets no partial file either.
  if (platform::IsRefusedPath(path_)) return kDeviceFileFailed;
  // What an interrupted import of the same text file left. Whatever cannot
  // be removed, or appears again at once, fails the exclusive creation.
  files_.Remove(partialPath_);
  out_ = files_.CreateNew(partialPath_);
  if (!out_) return kDeviceFileFailed;
  created_ = true;
  used_ = 0;
  return 0;
}

bool DeviceFile::FlushGathered() {
  if (!failed_ && used_ > 0 && !out_->Write(std::span(gathered_).first(used_))) failed_ = true;
  used_ = 0;
  return !failed_;
}

bool DeviceFile::WriteAround(std::span<const std::uint8_t> bytes) {
  if (!out_) failed_ = true;
  if (failed_) return false;
  size_ += bytes.size();
  if (!FlushGathered()) return false;
  // The piece is made at the first write: the later files of an import are
  // created before the reading and written after it.
  if (gathered_.empty()) gathered_.resize(platform::kWritePiece);
  // A large piece goes straight to the file.
  if (bytes.size() >= gathered_.size()) {
    if (!out_->Write(bytes)) failed_ = true;
    return !failed_;
  }
  std::memcpy(gathered_.data(), bytes.data(), bytes.size());
  used_ = bytes.size();
  return true;
}

bool DeviceFile::Close() {
  if (!out_) return !failed_;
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
  out_.reset();
  gathered_ = std::vector<std::uint8_t>();
  closed_ = !failed_;
  return !failed_;
}

bool DeviceFile::PutInPlace() {
  if (inPlace_) return true;
  if (!closed_ || failed_ || !files_.Rename(partialPath_, path_)) return false;
  inPlace_ = true;
  return true;
}

void DeviceFile::Withdraw() {
  if (!inPlace_) return;
  files_.Remove(path_);
  inPlace_ = false;
  created_ = false;
}

}  // namespace retaillink::import

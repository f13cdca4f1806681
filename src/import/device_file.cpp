#include "import/device_file.hpp"

#include "import/result_codes.hpp"

namespace retaillink::import {
namespace {

// Writes reach the file in pieces of this size.
constexpr std::size_t kWritePiece = std::size_t{64} * 1024;

}  // namespace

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
      path_(files.ConvertPath(name_.c_str())) {}

DeviceFile::~DeviceFile() { Close(); }

int DeviceFile::DeleteStale() {
  if (!files_.Exists(path_)) return 0;
  return files_.Remove(path_) ? 0 : kStaleNotDeleted;
}

int DeviceFile::Create() {
  out_ = files_.CreateForWriting(path_);
  if (!out_) return kDeviceFileFailed;
  gathered_.reserve(kWritePiece);
  return 0;
}

bool DeviceFile::FlushGathered() {
  if (!failed_ && !gathered_.empty() && !out_->Write(gathered_)) failed_ = true;
  gathered_.clear();
  return !failed_;
}

bool DeviceFile::Write(std::span<const std::uint8_t> bytes) {
  if (!out_) failed_ = true;
  if (failed_) return false;
  size_ += bytes.size();
  if (gathered_.size() + bytes.size() > kWritePiece) {
    if (!FlushGathered()) return false;
    // A large piece goes straight to the file.
    if (bytes.size() >= kWritePiece) {
      if (!out_->Write(bytes)) failed_ = true;
      return !failed_;
    }
  }
  gathered_.insert(gathered_.end(), bytes.begin(), bytes.end());
  return true;
}

bool DeviceFile::Close() {
  if (!out_) return !failed_;
  FlushGathered();
  if (!out_->Close()) failed_ = true;
  out_.reset();
  return !failed_;
}

}  // namespace retaillink::import

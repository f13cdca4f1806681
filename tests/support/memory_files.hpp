// An in-memory file system for the file seam, with faults on demand: files
// that cannot be deleted, opened, created or renamed, directories in the
// way, reads that fail or come up short, a disk that fills up, flushes and
// closes that fail, paths that are a FIFO or a device. Every call is logged
// ("exists P", "remove P", "open P", "create P", "sync P", "close P",
// "rename P Q", "describe P").
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/seams/file_system.hpp"

namespace retaillink::testing {

class MemoryFileSystem final : public platform::FileSystem {
 public:
  using Bytes = std::vector<std::uint8_t>;

  std::map<std::string, Bytes> files;
  std::set<std::string> directories;
  std::set<std::string> undeletable;
  std::set<std::string> unopenable;
  std::set<std::string> uncreatable;
  // Renames to these names fail.
  std::set<std::string> unrenamable;
  // A read that would reach beyond this many bytes of the file fails.
  std::map<std::string, std::uint64_t> readFailsBeyond;
  // The file shrinks to this many bytes once opened: its length is the old
  // one, reads deliver only what is left.
  std::map<std::string, std::uint64_t> shrinksTo;
  // Bytes the disk still takes, all written files together.
  std::optional<std::uint64_t> spaceLeft;
  bool syncFails = false;
  bool closeFails = false;
  std::vector<std::string> log;
  // What each removed file held when it was removed, by path.
  std::map<std::string, Bytes> removed;

  // What is at these paths when it is no regular file or directory (a FIFO,
  // a device); nothing there opens.
  std::map<std::string, platform::FileKind> otherKinds;
  // Each Put writes the file anew: a later time of writing.
  std::map<std::string, std::int64_t> writtenAt;

  void Put(const std::string& path, const std::string& content) {
    files[path] = Bytes(content.begin(), content.end());
    writtenAt[path] = ++writes_;
  }
  std::string Text(const std::string& path) const {
    const auto it = files.find(path);
    return it == files.end() ? std::string() : std::string(it->second.begin(), it->second.end());
  }
  bool Logged(const std::string& entry) const {
    return std::find(log.begin(), log.end(), entry) != log.end();
  }

  // Paths are kept as the narrow text they were given, on every platform.
  platform::NativePath ConvertPath(const char* narrow) override {
    if (narrow == nullptr) return {};
    const std::string text(narrow);
    return platform::NativePath(text.begin(), text.end());
  }
  static std::string Narrow(const platform::NativePath& path) {
    std::string text;
    for (auto c : path) text.push_back(static_cast<char>(c));
    return text;
  }

  bool Exists(const platform::NativePath& nativePath) override {
    const std::string path = Narrow(nativePath);
    log.push_back("exists " + path);
    return !platform::IsRefusedPath(nativePath) && (files.count(path) || directories.count(path));
  }

  bool Remove(const platform::NativePath& nativePath) override {
    const std::string path = Narrow(nativePath);
    log.push_back("remove " + path);
    if (platform::IsRefusedPartialPath(nativePath) || directories.count(path) ||
        undeletable.count(path))
      return false;
    const auto it = files.find(path);
    if (it == files.end()) return false;
    removed[path] = it->second;
    files.erase(it);
    return true;
  }

  std::unique_ptr<platform::InputFile> OpenForReading(
      const platform::NativePath& nativePath) override {
    const std::string path = Narrow(nativePath);
    log.push_back("open " + path);
    const auto it = files.find(path);
    if (platform::IsRefusedPath(nativePath) || it == files.end() || unopenable.count(path) ||
        otherKinds.count(path))
      return nullptr;
    auto file = std::make_unique<Input>(*this, path, it->second);
    if (const auto fail = readFailsBeyond.find(path); fail != readFailsBeyond.end())
      file->failBeyond = fail->second;
    if (const auto shrink = shrinksTo.find(path); shrink != shrinksTo.end())
      file->content.resize(std::min<std::size_t>(file->content.size(), shrink->second));
    return file;
  }

  platform::FileFacts Describe(const platform::NativePath& nativePath) override {
    const std::string path = Narrow(nativePath);
    log.push_back("describe " + path);
    platform::FileFacts facts;
    facts.kind = platform::FileKind::kMissing;
    if (platform::IsRefusedPath(nativePath)) return facts;
    if (const auto other = otherKinds.find(path); other != otherKinds.end()) {
      facts.kind = other->second;
    } else if (directories.count(path)) {
      facts.kind = platform::FileKind::kDirectory;
    } else if (const auto it = files.find(path); it != files.end()) {
      facts.kind = platform::FileKind::kRegular;
      facts.size = it->second.size();
      facts.modified = writtenAt.count(path) ? writtenAt.at(path) : 0;
      facts.index = std::hash<std::string>{}(path);
    }
    return facts;
  }

  // Exclusive: nothing of that name may exist.
  std::unique_ptr<platform::OutputFile> CreateNew(const platform::NativePath& nativePath) override {
    const std::string path = Narrow(nativePath);
    log.push_back("create " + path);
    if (platform::IsRefusedPartialPath(nativePath) || files.count(path) ||
        directories.count(path) || uncreatable.count(path))
      return nullptr;
    files[path].clear();
    return std::make_unique<Output>(*this, path);
  }

  bool Rename(const platform::NativePath& nativeFrom,
              const platform::NativePath& nativeTo) override {
    const std::string from = Narrow(nativeFrom), to = Narrow(nativeTo);
    log.push_back("rename " + from + " " + to);
    const auto it = files.find(from);
    if (platform::IsRefusedPartialPath(nativeFrom) || platform::IsRefusedPath(nativeTo) ||
        it == files.end() || directories.count(to) || unrenamable.count(to))
      return false;
    Bytes bytes = std::move(it->second);
    files.erase(it);
    files[to] = std::move(bytes);
    return true;
  }

 private:
  std::int64_t writes_ = 0;

  struct Input final : platform::InputFile {
    Input(MemoryFileSystem& fs, std::string path, const Bytes& bytes)
        : fs(fs), path(std::move(path)), content(bytes), length(bytes.size()) {}
    ~Input() override { fs.log.push_back("close " + path); }
    bool Size(std::uint64_t& size) override {
      size = length;
      return true;
    }
    bool Read(std::span<std::uint8_t> into, std::size_t& got) override {
      got = 0;
      if (failBeyond && position + into.size() > *failBeyond) return false;
      const std::size_t n =
          std::min(into.size(), content.size() - std::min(content.size(), position));
      std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(position), n, into.begin());
      position += n;
      got = n;
      return true;
    }
    MemoryFileSystem& fs;
    std::string path;
    Bytes content;
    std::uint64_t length;
    std::size_t position = 0;
    std::optional<std::uint64_t> failBeyond;
  };

  struct Output final : platform::OutputFile {
    Output(MemoryFileSystem& fs, std::string path) : fs(fs), path(std::move(path)) {}
    ~Output() override { Close(); }
    bool Write(std::span<const std::uint8_t> bytes) override {
      if (closed) return false;
      Bytes& file = fs.files[path];
      if (fs.spaceLeft) {
        // A full disk takes what still fits, then the write fails.
        const std::size_t fits = std::min<std::uint64_t>(bytes.size(), *fs.spaceLeft);
        file.insert(file.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(fits));
        *fs.spaceLeft -= fits;
        return fits == bytes.size();
      }
      file.insert(file.end(), bytes.begin(), bytes.end());
      return true;
    }
    bool Sync() override {
      fs.log.push_back("sync " + path);
      return !closed && !fs.syncFails;
    }
    bool Close() override {
      if (closed) return true;
      closed = true;
      fs.log.push_back("close " + path);
      return !fs.closeFails;
    }
    MemoryFileSystem& fs;
    std::string path;
    bool closed = false;
  };
};

}  // namespace retaillink::testing

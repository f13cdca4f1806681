// Faults injected through the seams: a device that vanishes after a number
// of events, a file system whose n-th opening of a file fails, and one run
// of any import against them with everything it left behind.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "import/base_import.hpp"
#include "import/bill_import.hpp"
#include "import/goods_import.hpp"
#include "import/k8_goods_import.hpp"
#include "import/text_import.hpp"
#include "support/expected_link.hpp"
#include "support/fakes.hpp"
#include "support/memory_files.hpp"
#include "support/test_workers.hpp"

namespace retaillink::testing {

// Passes every call on to the device behind it until `events` calls that
// reach a device (count, open, close, read, write) have been made; from
// then on the device is gone: none is attached, the open fails, every read
// fails and every report sent reaches nothing.
class VanishingDevice final : public platform::CHIDDevice {
 public:
  VanishingDevice(platform::CHIDDevice& device, std::size_t events)
      : device_(device), left_(events) {}

  bool Gone() const { return left_ == 0; }
  std::size_t reads = 0;        // reads asked for, failed ones included
  std::size_t lostReports = 0;  // reports sent after the device was gone

  std::uint32_t GetNumHidDevices(std::uint16_t vid, std::uint16_t pid) override {
    return Reached() ? device_.GetNumHidDevices(vid, pid) : 0;
  }
  std::uint8_t Open(std::uint32_t index, std::uint16_t vid, std::uint16_t pid,
                    std::uint16_t buffers) override {
    return Reached() ? device_.Open(index, vid, pid, buffers) : platform::kHidFailure;
  }
  bool IsOpened() override { return !Gone() && device_.IsOpened(); }
  std::uint8_t Close() override { return Reached() ? device_.Close() : platform::kHidFailure; }
  std::uint16_t GetInputReportBufferLength() override {
    return device_.GetInputReportBufferLength();
  }
  std::uint8_t GetInputReport_Interrupt(std::uint8_t* buffer, std::uint32_t size,
                                        std::uint16_t reports, std::uint32_t* got) override {
    ++reads;
    if (Reached()) return device_.GetInputReport_Interrupt(buffer, size, reports, got);
    if (got) *got = 0;
    return platform::kHidFailure;
  }
  std::uint8_t SetOutputReport_Interrupt(const std::uint8_t* buffer,
                                         std::uint32_t length) override {
    if (Reached()) return device_.SetOutputReport_Interrupt(buffer, length);
    ++lostReports;
    return platform::kHidFailure;
  }

 private:
  bool Reached() {
    if (left_ == 0) return false;
    --left_;
    return true;
  }

  platform::CHIDDevice& device_;
  std::size_t left_;
};

// Passes every call on to the file system behind it, except that the n-th
// opening for reading of a file (counted from 1) fails, as when another
// program holds it locked just then.
class LockingFiles final : public platform::FileSystem {
 public:
  explicit LockingFiles(platform::FileSystem& files) : files_(files) {}

  // path -> the opening that fails
  std::map<std::string, int> failingOpening;

  platform::NativePath ConvertPath(const char* narrow) override {
    return files_.ConvertPath(narrow);
  }
  bool Exists(const platform::NativePath& path) override { return files_.Exists(path); }
  bool Remove(const platform::NativePath& path) override { return files_.Remove(path); }
  std::unique_ptr<platform::InputFile> OpenForReading(const platform::NativePath& path) override {
    const std::string name = MemoryFileSystem::Narrow(path);
    const int opening = ++openings_[name];
    const auto it = failingOpening.find(name);
    if (it != failingOpening.end() && it->second == opening) return nullptr;
    return files_.OpenForReading(path);
  }
  std::unique_ptr<platform::OutputFile> CreateNew(const platform::NativePath& path) override {
    return files_.CreateNew(path);
  }
  bool Rename(const platform::NativePath& from, const platform::NativePath& to) override {
    return files_.Rename(from, to);
  }

 private:
  platform::FileSystem& files_;
  std::map<std::string, int> openings_;
};

// One import of the text file kTextPath, by its core function.
using ImportCall = std::function<int(const link::LinkServices&, const import::ImportArguments&)>;

inline constexpr const char* kTextPath = "t.txt";

// An import, the letters of its device files in download order, and the
// order in which it writes them.
struct ImportKind {
  const char* name;
  std::string downloadOrder;
  std::string writeOrder;
  std::vector<std::int32_t> codes;  // by download order
  ImportCall run;
};

inline void PrintTo(const ImportKind& kind, std::ostream* os) { *os << kind.name; }

inline std::vector<ImportKind> EveryImport() {
  using import::ImportArguments;
  return {
      {"Base",
       "D",
       "D",
       {7},
       [](const link::LinkServices& l, const ImportArguments& a) {
         return import::ImportTextBase(l, a, 7);
       }},
      {"Bill",
       "B",
       "B",
       {6},
       [](const link::LinkServices& l, const ImportArguments& a) {
         return import::ImportTextBill(l, a, 6, 2);
       }},
      {"Goods",
       "GIL",
       "GLI",
       {1, 4, 5},
       [](const link::LinkServices& l, const ImportArguments& a) {
         return import::ImportGoods(l, a, 1, 4, 5);
       }},
      {"K8",
       "GI",
       "GI",
       {1, 4},
       [](const link::LinkServices& l, const ImportArguments& a) {
         return import::ImportK8Goods(l, a, 1, 4);
       }},
  };
}

inline std::string DeviceFileOf(char letter) { return std::string(kTextPath) + letter; }

// One device file as a download sends it: announced with its length, then
// the bytes that went out (all of them, some, or none).
struct FileSent {
  std::int32_t code;
  std::uint32_t announced;
  Bytes data;
};

// The reports of a download: three announcements of each file that is not
// empty, each followed by its data, cut into reports afresh at every
// 4096-byte chunk.
inline std::vector<Bytes> DownloadReports(const std::vector<FileSent>& files) {
  ExpectedSequence expected;
  for (const FileSent& f : files) {
    if (f.announced == 0) continue;
    expected.Announcement(f.code, f.announced).Transfer(f.data);
  }
  return expected.Reports();
}

}  // namespace retaillink::testing

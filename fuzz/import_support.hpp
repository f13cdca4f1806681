// What the import fuzz programs share: an import run on a text file in
// memory against a device that keeps what it is sent, once as it is and
// once with a fault of the machine, and the checks of what each run must
// give: the line count and a download of exactly the device files, or the
// documented failure with nothing downloaded that should not be.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "import/text_import.hpp"
#include "platform/native/workers.hpp"
#include "support/memory_files.hpp"

namespace retaillink::fuzzing {

enum class Fault : std::uint8_t {
  kNone,
  kDiskFull,    // the disk takes `param` bytes in all
  kReadFails,   // a read of the text file reaching beyond byte `param` fails
  kShrinks,     // the text file shrinks to `param` bytes once opened
  kCloseFails,  // closing a device file fails
  kDevice,      // not exactly one device, or the open fails
  kAnnounce,    // a device file cannot be opened to be announced
  kTransfer,    // reading a device file for its transfer fails
  kCount,
};

struct ImportSetup {
  std::uint8_t separator = ',';
  std::int32_t header = 0;
  Fault fault = Fault::kNone;
  std::uint32_t param = 0;
  std::span<const std::uint8_t> text;
};

inline constexpr const char* kTextPath = "t.txt";

// The first bytes of the input: separator, header, fault and its parameter.
inline ImportSetup ReadSetup(Input& in) {
  ImportSetup s;
  s.separator = in.Byte();
  s.header = static_cast<std::int8_t>(in.Byte());
  s.fault = static_cast<Fault>(in.Byte() % static_cast<std::uint8_t>(Fault::kCount));
  s.param = in.U16();
  return s;
}

struct ImportOutcome {
  int result = 0;
  std::map<char, Bytes> files;    // the device files left, by letter
  std::map<char, Bytes> removed;  // what the partial files held when removed
  bool partialLeft = false;       // a partial file is still there
  int deviceCalls = 0;
  std::vector<std::pair<std::uint8_t, std::uint32_t>> commands;
  Bytes payload;
};

using ImportCall = std::function<int(const link::LinkServices&, const import::ImportArguments&)>;

// One import, device files in download order named by `letters`.
inline ImportOutcome RunImport(const ImportCall& call, const std::string& letters,
                               const ImportSetup& s, Fault fault) {
  testing::MemoryFileSystem fs;
  fs.files[kTextPath].assign(s.text.begin(), s.text.end());
  DeviceSink device;
  NullClock clock;
  NullPump pump;
  const std::string file = std::string(kTextPath) + letters[s.param % letters.size()];
  switch (fault) {
    case Fault::kNone:
    case Fault::kCount: break;
    case Fault::kDiskFull: fs.spaceLeft = s.param; break;
    case Fault::kReadFails: fs.readFailsBeyond[kTextPath] = s.param; break;
    case Fault::kShrinks: fs.shrinksTo[kTextPath] = s.param; break;
    case Fault::kCloseFails: fs.closeFails = true; break;
    case Fault::kDevice:
      device.attached = s.param % 3;
      device.openStatus = (s.param >> 2) & 1;
      break;
    case Fault::kAnnounce: fs.unopenable.insert(file); break;
    case Fault::kTransfer: fs.readFailsBeyond[file] = s.param / letters.size(); break;
  }
  platform::InlineWorkers workers;
  const link::LinkServices link{device, clock, workers, pump, fs};
  const char separator[2] = {static_cast<char>(s.separator), 0};
  ImportOutcome out;
  out.result = call(link, import::ImportArguments{kTextPath, s.header, separator});
  for (const char letter : letters) {
    const std::string name = std::string(kTextPath) + letter;
    const auto it = fs.files.find(name);
    if (it != fs.files.end()) out.files[letter] = it->second;
    const auto gone = fs.removed.find(name + "~");
    if (gone != fs.removed.end()) out.removed[letter] = gone->second;
    out.partialLeft = out.partialLeft || fs.files.count(name + "~") > 0;
  }
  out.deviceCalls = device.deviceCalls;
  out.commands = device.commands;
  out.payload = device.payload;
  return out;
}

// What a download sends of the first `whole` files: each that is not
// empty announced three times, then its bytes; then, when `partial` is
// given, the next file announced (when not empty) and that many of its
// bytes sent.
struct Download {
  std::vector<std::pair<std::uint8_t, std::uint32_t>> commands;
  Bytes payload;
};
inline Download ExpectedDownload(const ImportOutcome& done, const std::string& letters,
                                 const std::vector<std::int32_t>& codes, std::size_t whole,
                                 std::optional<std::size_t> partial = std::nullopt) {
  Download d;
  const std::size_t files = std::min(letters.size(), whole + (partial ? 1 : 0));
  for (std::size_t k = 0; k < files; ++k) {
    const Bytes& f = done.files.at(letters[k]);
    if (f.empty()) continue;
    for (int i = 0; i < 3; ++i) {
      d.commands.emplace_back(static_cast<std::uint8_t>(codes[k]),
                              static_cast<std::uint32_t>(f.size()));
    }
    const std::size_t n = k < whole ? f.size() : std::min(*partial, f.size());
    d.payload.insert(d.payload.end(), f.begin(), f.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return d;
}

inline void ExpectNothingSent(const ImportOutcome& o) {
  FUZZ_CHECK(o.commands.empty());
  FUZZ_CHECK(o.payload.empty());
}

// The import as it is, then with the setup's fault. validate(files,
// lineCount) checks the device files of the run without a fault.
inline void CheckImport(const ImportCall& call, const std::string& letters,
                        const std::vector<std::int32_t>& codes, const ImportSetup& s,
                        const std::function<void(const std::map<char, Bytes>&, int)>& validate) {
  const auto lines = static_cast<std::uint64_t>(std::count(s.text.begin(), s.text.end(), 0x0D));
  const int count = import::LineCountResult(lines, import::HasHeader(s.header));

  const ImportOutcome done = RunImport(call, letters, s, Fault::kNone);
  FUZZ_CHECK(done.result == count);
  FUZZ_CHECK(!done.partialLeft);
  FUZZ_CHECK(done.files.size() == letters.size());
  validate(done.files, count);
  const Download all = ExpectedDownload(done, letters, codes, letters.size());
  FUZZ_CHECK(done.commands == all.commands);
  FUZZ_CHECK(done.payload == all.payload);
  if (s.fault == Fault::kNone) return;

  const ImportOutcome faulty = RunImport(call, letters, s, s.fault);
  FUZZ_CHECK(!faulty.partialLeft);
  const auto asDone = [&] {
    FUZZ_CHECK(faulty.result == done.result);
    FUZZ_CHECK(faulty.files == done.files);
    FUZZ_CHECK(faulty.commands == done.commands);
    FUZZ_CHECK(faulty.payload == done.payload);
  };
  // Failures once the reading has begun: nothing downloaded, the device not
  // even reopened, no device file left (what was written went to partial
  // files, removed again).
  const auto stopped = [&](int code) {
    FUZZ_CHECK(faulty.result == code);
    FUZZ_CHECK(faulty.deviceCalls == 0);
    FUZZ_CHECK(faulty.files.empty());
    ExpectNothingSent(faulty);
  };
  std::size_t total = 0;
  for (const auto& [letter, bytes] : done.files) total += bytes.size();
  const std::size_t k = s.param % letters.size();
  const Bytes& chosen = done.files.at(letters[k]);

  switch (s.fault) {
    case Fault::kNone:
    case Fault::kCount: break;
    case Fault::kDiskFull: {
      if (total <= s.param) return asDone();
      stopped(import::kDeviceFileFailed);
      // A full disk takes what fits: each partial file held the start of
      // its bytes, all of them together exactly what the disk took.
      std::size_t kept = 0;
      for (const auto& [letter, bytes] : faulty.removed) {
        const Bytes& whole = done.files.at(letter);
        FUZZ_CHECK(bytes.size() <= whole.size());
        FUZZ_CHECK(std::equal(bytes.begin(), bytes.end(), whole.begin()));
        kept += bytes.size();
      }
      FUZZ_CHECK(kept == s.param);
      break;
    }
    case Fault::kReadFails:
      if (s.text.size() <= s.param) return asDone();
      stopped(import::kTextNotOpened);
      break;
    case Fault::kShrinks:
      if (s.text.size() <= s.param) return asDone();
      stopped(import::kTextNotOpened);
      break;
    case Fault::kCloseFails: stopped(import::kDeviceFileFailed); break;
    case Fault::kDevice:
      if (s.param % 3 == 1 && ((s.param >> 2) & 1) == 0) return asDone();
      FUZZ_CHECK(faulty.result == import::kDeviceNotOpened);
      FUZZ_CHECK(faulty.files == done.files);
      ExpectNothingSent(faulty);
      break;
    case Fault::kAnnounce: {
      // The files before it went out whole; it was not announced.
      FUZZ_CHECK(faulty.result == import::kAnnounceFailed);
      FUZZ_CHECK(faulty.files == done.files);
      const Download sent = ExpectedDownload(done, letters, codes, k);
      FUZZ_CHECK(faulty.commands == sent.commands);
      FUZZ_CHECK(faulty.payload == sent.payload);
      break;
    }
    case Fault::kTransfer: {
      const std::size_t readable = s.param / letters.size();
      if (chosen.size() <= readable) return asDone();
      FUZZ_CHECK(faulty.result == import::kTransferFailed);
      FUZZ_CHECK(faulty.files == done.files);
      // The chunks before the one that failed went out.
      const Download sent =
          ExpectedDownload(done, letters, codes, k, readable / link::kFileChunk * link::kFileChunk);
      FUZZ_CHECK(faulty.commands == sent.commands);
      FUZZ_CHECK(faulty.payload == sent.payload);
      break;
    }
  }
}

// Walks a file in the paged layout: a zero byte where a record would begin
// is the fill that ends a page (never the file). recordAt(bytes from the
// record's start to the page's end) gives the record's length.
template <typename RecordAt>
void WalkPages(std::span<const std::uint8_t> file, RecordAt&& recordAt) {
  constexpr std::size_t kPage = 4096;
  std::size_t pos = 0;
  while (pos < file.size()) {
    const std::size_t pageEnd = std::min(file.size(), (pos / kPage + 1) * kPage);
    if (file[pos] == 0) {
      FUZZ_CHECK(pageEnd < file.size());
      FUZZ_CHECK(std::all_of(file.begin() + static_cast<std::ptrdiff_t>(pos),
                             file.begin() + static_cast<std::ptrdiff_t>(pageEnd),
                             [](std::uint8_t b) { return b == 0; }));
      pos = pageEnd;
      continue;
    }
    const std::size_t n = recordAt(pos, file.subspan(pos, pageEnd - pos));
    FUZZ_CHECK(n > 0 && pos + n <= pageEnd);
    pos += n;
  }
}

// The index file of either goods import: each record names a key and the
// offsets of goods records that carry it; keyAt(offset) gives the key of
// the goods record there. Returns the number of offsets.
template <typename KeyAt>
std::size_t CheckIndexFile(std::span<const std::uint8_t> index, std::size_t maxOffsets,
                           std::size_t keyLimit, KeyAt&& keyAt) {
  std::size_t offsets = 0;
  WalkPages(index, [&](std::size_t, std::span<const std::uint8_t> r) -> std::size_t {
    FUZZ_CHECK(r.size() >= 3 && r[0] >= 0xC1);
    const std::size_t keyLength = r[0] - 0xC1;
    const std::size_t m = r[1];
    FUZZ_CHECK(keyLength >= 1 && keyLength <= keyLimit);
    FUZZ_CHECK(m >= 1 && m <= maxOffsets);
    const std::size_t n = 3 + keyLength + 4 * m;
    FUZZ_CHECK(n <= r.size() && r[2 + keyLength] == 0);
    const auto key = r.subspan(2, keyLength);
    for (std::size_t j = 0; j < m; ++j) {
      FUZZ_CHECK(Equal(keyAt(LoadBE32(r, 3 + keyLength + 4 * j)), key));
    }
    offsets += m;
    return n;
  });
  return offsets;
}

}  // namespace retaillink::fuzzing

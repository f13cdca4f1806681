// feed: queues records in the virtual device's input, split into input
// reports as the device sends them, so that the device "pushes" a record
// to the next listener.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "commands.hpp"
#include "device_access.hpp"
#include "input_file.hpp"
#include "input_reports.hpp"

namespace retaillink::tool {
namespace {

// Filled by the option parser and read by Feed once parsing is done. Each inner list of records
// holds the hex words of one --record, so two --record options give two records.
struct FeedOptions {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> files;
  int inputLength = 0;  // 0: as the folder says
};

// Two lowercase digits per byte, high half first, so 0xF0 gives "f0". A 61-byte report becomes 122
// digits and a line feed: one report is one line of the queue.
std::string HexLine(const std::vector<std::uint8_t>& report) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string line;
  for (std::uint8_t b : report) {
    line += kDigits[b >> 4];
    line += kDigits[b & 0x0F];
  }
  return line + "\n";
}

// What no listener reads: more input reports than ListenerPOS takes.
Failure TooLong(const std::string& source, std::uint64_t bytes) {
  return Failure{source + ": a record of " + std::to_string(bytes) + " bytes needs more than the " +
                     std::to_string(1 + kMaxContinuations) +
                     " input reports that any listener reads (ListenerPOS reads at most 1799 "
                     "record bytes)",
                 kExitBadData};
}

// A record file is at most as long as the longest record: a longer one is
// refused before it is read.
std::vector<std::uint8_t> ReadRecordFile(const std::string& path) {
  const InputFile file = InputFile::Open(path);
  if (file.Size() > kLongestRecord) throw TooLong(path, file.Size());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size()));
  file.ReadAt(0, bytes);
  return bytes;
}

// The caller's flags decide what happens to old content: O_TRUNC replaces the file, O_APPEND adds
// to its end. A file that does not exist is created.
void WriteAll(const std::string& path, const std::string& text, int flags) {
  const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw Failure{"cannot write " + path + ": " + SystemReason(errno), kExitFailed};
  // One write, so that a reader sees the record's reports together.
  const ssize_t n = ::write(fd, text.data(), text.size());
  // Kept now because close may overwrite errno.
  const int error = errno;
  ::close(fd);
  // Both -1 and a short count differ from the text's size, but only -1 comes with a reason in
  // errno.
  if (n != static_cast<ssize_t>(text.size()))
    throw Failure{"cannot write " + path + ": " +
                      (n < 0 ? SystemReason(error) : std::string("the disk took only part of it")),
                  kExitFailed};
}

// The queue's last line must be ended before more lines follow it.
bool EndsUnfinished(const std::string& path) {
  // Opening at the end makes tellg the file's size. A missing or empty queue has no line to
  // finish.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in || in.tellg() <= 0) return false;
  in.seekg(-1, std::ios::end);
  char last = 0;
  in.get(last);
  return last != '\n';
}

void Feed(Tool& tool, const FeedOptions& o) {
  const DeviceChoice choice = tool.Device();
  if (choice.backend != DeviceChoice::Backend::kVirtual)
    throw Failure{
        "the records go to the virtual device's input: give --device virtual:DIR "
        "(or set RETAILLINK_DEVICE=virtual:DIR)",
        kExitUsage};
  tool.CheckDevice();
  if (o.records.empty() && o.files.empty())
    throw Failure{"give the record with --record HEX... or --file FILE", kExitUsage};

  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> records;
  for (const auto& words : o.records) records.emplace_back("--record", ParseHexBytes(words));
  for (const auto& file : o.files) records.emplace_back(file, ReadRecordFile(file));

  const std::string folder = choice.folder;
  const int length = o.inputLength ? o.inputLength : ReadVirtualState(folder).inputLength;

  // Every record is checked before any is queued: all or nothing.
  std::string lines;
  std::vector<std::size_t> counts;
  for (const auto& [source, bytes] : records) {
    if (bytes.empty()) {
      throw Failure{source + ": the record is empty", kExitBadData,
                    source == "--record"
                        ? "give the record's bytes in hex after --record: --record 10 07 05 03 ..."
                        : ""};
    }
    const auto reports = InputReportsOf(bytes, static_cast<std::size_t>(length));
    if (reports.empty()) throw TooLong(source, bytes.size());
    for (const auto& r : reports) lines += HexLine(r);
    counts.push_back(reports.size());
  }
  const std::string input = folder + "/input";
  if (EndsUnfinished(input)) lines = "\n" + lines;
  if (o.inputLength)
    WriteAll(folder + "/input-length", std::to_string(o.inputLength) + "\n", O_TRUNC);
  WriteAll(input, lines, O_APPEND);

  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::size_t n = counts[i];
    std::printf(
        "queued a record of %zu bytes in %zu input report%s in %s%s\n", records[i].second.size(), n,
        n == 1 ? "" : "s", input.c_str(),
        n > kMaxReportsOfEveryListener
            ? " (only the pos listener reads more than one continuation: listen --listener pos)"
            : "");
  }
}

}  // namespace

void RegisterFeedCommand(CLI::App& app, Tool& tool) {
  auto o = std::make_shared<FeedOptions>();
  auto* cmd = app.add_subcommand(
      "feed",
      "Queue records in the virtual device's input, split into input reports as the device "
      "sends them, for the next listen");
  // Each --record keeps its own words: the words of one are taken when it
  // is read (an empty word is a word like any other, not the end of a
  // record).
  cmd->add_option_function<std::vector<std::string>>(
         "--record", [o](const std::vector<std::string>& words) { o->records.push_back(words); },
         "a record's bytes in hex, as a listener puts them from buffer byte 2 on; "
         "give --record again for each further record")
      ->expected(1, -1)
      ->trigger_on_parse()
      ->type_name("HEX");
  cmd->add_option("--file", o->files,
                  "a file whose bytes are one record (after the --record ones): a regular file "
                  "of at most 1799 bytes")
      ->check(ExistingInput().description(""))
      ->type_name("FILE");
  cmd->add_option("--input-length", o->inputLength,
                  "set the virtual device's input report length (61 to 100) and write whole "
                  "reports of it (default: the folder's, 61)")
      ->check(CLI::Range(61, 100));
  cmd->callback([&tool, o] { Feed(tool, *o); });
}

}  // namespace retaillink::tool

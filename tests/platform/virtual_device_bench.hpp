// A virtual device on a folder, traced as the exports trace it, with the
// link's other services faked: a download through it gives the results a
// host would see and the trace it would leave.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "link/device_link.hpp"
#include "platform/trace/link_trace.hpp"
#include "platform/virtual/virtual_device.hpp"
#include "support/fakes.hpp"
#include "support/memory_files.hpp"
#include "support/temp_dir.hpp"
#include "support/test_workers.hpp"

namespace retaillink::testing {

struct VirtualDeviceBench {
  explicit VirtualDeviceBench(std::string folder)
      : folder(std::move(folder)), device(this->folder), trace(this->folder + "/trace") {}

  std::string folder;
  platform::VirtualDevice device;
  platform::LinkTrace trace;
  platform::TracedDevice traced{device, trace};
  RecordingClock clock;
  CountingPump pump;
  MemoryFileSystem files;

  link::LinkServices Link() { return {traced, clock, EagerWorkers(), pump, files}; }

  // Connects, announces content under code and sends it, as an import
  // downloads a device file; the results of the three calls.
  std::vector<int> Download(const std::string& content, std::int32_t code) {
    files.Put("file.bin", content);
    std::vector<int> results{link::AttemptConnection(traced)};
    results.push_back(link::DownloadCMD(Link(), "file.bin", code));
    results.push_back(link::Transferfile(Link(), "file.bin"));
    return results;
  }

  std::vector<std::string> TraceLines() {
    trace.Flush();
    return Lines(ReadText(folder + "/trace"));
  }

  std::vector<std::string> Errors() const { return Lines(ReadText(folder + "/errors")); }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
};

// A text of n bytes that tells which download it is.
inline std::string Payload(const std::string& tag, std::size_t n) {
  std::string text = tag + ":";
  while (text.size() < n) text += static_cast<char>('a' + text.size() % 26);
  text.resize(n);
  return text;
}

}  // namespace retaillink::testing

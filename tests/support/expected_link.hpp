// The expected link sequences of expected_link.h for the C++ suites, in the
// forms the fakes record: the reports the scripted device was sent, the
// sleeps the recording clock was asked for, the pumps, and the device calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "support/expected_link.h"

namespace retaillink::testing {

class ExpectedSequence {
 public:
  using Bytes = std::vector<std::uint8_t>;

  ExpectedSequence() = default;
  ExpectedSequence(const ExpectedSequence&) = delete;
  ExpectedSequence& operator=(const ExpectedSequence&) = delete;
  ~ExpectedSequence() { FreeExpectedLink(&link_); }

  // From here on the device takes n more output reports: the next is
  // refused and ends its sending function.
  ExpectedSequence& Takes(std::size_t n) {
    ExpectDeviceTakes(&link_, n);
    return *this;
  }
  ExpectedSequence& Connection(bool wasOpen = false) {
    ExpectConnection(&link_, wasOpen ? 1 : 0);
    return *this;
  }
  ExpectedSequence& Pumps(int n) {
    for (int i = 0; i < n; ++i) ExpectPump(&link_);
    return *this;
  }
  ExpectedSequence& Announcement(std::int32_t code, std::uint32_t length) {
    ExpectAnnouncement(&link_, static_cast<std::uint32_t>(code), length);
    return *this;
  }
  ExpectedSequence& Command(std::int32_t code, std::uint32_t length) {
    ExpectDownloadData(&link_, static_cast<std::uint32_t>(code), length);
    return *this;
  }
  ExpectedSequence& Block(const Bytes& data) {
    ExpectBlock(&link_, data.data(), data.size());
    return *this;
  }
  ExpectedSequence& Transfer(const Bytes& data) {
    ExpectTransfer(&link_, data.data(), data.size());
    return *this;
  }
  // One device file of a download step; the first of the step is paused
  // for less than the ones after it.
  ExpectedSequence& FileDownload(bool first, std::int32_t code, const Bytes& file,
                                 std::uint32_t further = 0) {
    ExpectFileDownload(&link_, first ? 1 : 0, static_cast<std::uint32_t>(code), file.data(),
                       file.size(), further);
    return *this;
  }

  // A whole download step of an import: the device reopened, then each
  // file in order.
  struct File {
    std::int32_t code;
    Bytes bytes;
    std::uint32_t further = 0;
  };
  // A file the device refuses a report of ends the step.
  ExpectedSequence& DownloadStep(std::initializer_list<File> files) {
    Connection();
    bool first = true;
    for (const File& f : files) {
      FileDownload(first, f.code, f.bytes, f.further);
      first = false;
      if (link_.refused) break;
    }
    return *this;
  }

  // The output reports sent, in order, those the device refused included.
  std::vector<Bytes> Reports() const {
    std::vector<Bytes> reports;
    for (const LinkEvent& e : Events())
      if (e.kind == kLinkOut || e.kind == kLinkOutFail)
        reports.emplace_back(e.bytes, e.bytes + e.size);
    return reports;
  }
  // Those the device took.
  std::vector<Bytes> TakenReports() const {
    std::vector<Bytes> reports;
    for (const LinkEvent& e : Events())
      if (e.kind == kLinkOut) reports.emplace_back(e.bytes, e.bytes + e.size);
    return reports;
  }
  std::vector<std::uint32_t> Sleeps() const {
    std::vector<std::uint32_t> sleeps;
    for (const LinkEvent& e : Events())
      if (e.kind == kLinkSleep) sleeps.push_back(static_cast<std::uint32_t>(e.value));
    return sleeps;
  }
  int PumpCount() const {
    int n = 0;
    for (const LinkEvent& e : Events()) n += e.kind == kLinkPump;
    return n;
  }
  // Counting, opening and closing as the scripted device logs them.
  std::vector<std::string> DeviceCalls() const {
    std::vector<std::string> calls;
    for (const LinkEvent& e : Events()) {
      if (e.kind == kLinkCount) calls.push_back("count");
      if (e.kind == kLinkOpen)
        calls.push_back("open 0 " + std::to_string(kLinkVendorId) + " " +
                        std::to_string(kLinkProductId));
      if (e.kind == kLinkClose) calls.push_back("close");
    }
    return calls;
  }
  std::vector<std::string> TraceLines() const {
    std::vector<std::string> lines;
    char line[kLinkTraceLineSize];
    for (const LinkEvent& e : Events()) {
      LinkEventTraceLine(&e, line);
      lines.emplace_back(line);
    }
    return lines;
  }

 private:
  std::span<const LinkEvent> Events() const { return {link_.events, link_.count}; }

  ExpectedLink link_{};
};

}  // namespace retaillink::testing

// The virtual device: a device whose whole state lives in a folder, so the
// library runs without hardware. The folder is read at every event, so a
// test may change its files between two calls. A missing file means its
// default; a value that is not a decimal number in its range, or a file that
// is not a plain file or cannot be read, is a device fault.
//
//   attached       decimal count of attached devices, 0 to 4294967295
//                  (default 1); a fault means none is attached
//   open-status    decimal status byte that Open returns, 0 to 255
//                  (default 0); a fault makes the open fail with status 1
//   input-length   decimal input report length, 61 to 100 (default 61); a
//                  fault makes every read fail, and the length stays 61
//   input          one input report per line in hex; "fail" fails that read;
//                  each read takes and removes the first line. A read of an
//                  empty input fails at once, or, when the device was given
//                  a clock to wait with, waits up to the read time-out for
//                  a line, looking again every kReadPollMs
//   takes          decimal count of the output reports the device still
//                  takes, 0 to 4294967295 (default: no limit); each report
//                  taken lowers it by one, and at 0 every report is refused;
//                  a fault refuses every report
//   received/      NNNN-cCC.bin: the data the device was sent after each
//                  command report that announced a length, each file
//                  created exclusively under a number of its own and
//                  written through the descriptor that created it, which
//                  stays open until the file is complete or ended, or the
//                  device is closed: a file renamed meanwhile is filled
//                  under its new name; one removed gets nothing more, and
//                  that is recorded
//   errors         one line for each thing the device could not write, with
//                  the system's reason: a real device cannot tell the
//                  library that it lost data, so the results do not change;
//                  and one for a scenario it cannot read
//   scenario       rules that play the device's part (scenario.hpp), read
//                  again whenever the file changes and played from their
//                  start then; one that cannot be read is a device fault:
//                  none is attached, an open fails, every read fails and
//                  every output report is refused. Its time is the
//                  device's clock: the pacing sleeps (Elapse) and the
//                  reads' waits
//   scenario-state where the scenario's play stands, written at every
//                  change, so that it plays on in the next process; a
//                  missing or foreign one starts the scenario afresh
//   serial         the device's serial number: its first line, without the
//                  blanks around it (default: none)
//
// A folder whose subfolders are virtual device folders is a virtual bus
// (virtual_bus.hpp): there a device is named by its folder, its path, or
// by its serial number, as a real device is by its path or serial.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/seams/clock.hpp"
#include "platform/seams/hid_device.hpp"
#include "platform/virtual/scenario_play.hpp"

namespace retaillink::platform {

class VirtualDevice final : public CHIDDevice {
 public:
  // A read of an empty input waits this long at most, as a real device's
  // read does, and looks at the input this often meanwhile.
  static constexpr std::uint32_t kReadTimeoutMs = 1000;
  static constexpr std::uint32_t kReadPollMs = 50;

  // readWait: the clock a read of an empty input waits with (it is not a
  // pacing sleep, so not the traced clock); none: such a read fails at once.
  explicit VirtualDevice(std::string folder, Clock* readWait = nullptr);
  ~VirtualDevice() override;
  VirtualDevice(const VirtualDevice&) = delete;
  VirtualDevice& operator=(const VirtualDevice&) = delete;

  std::uint32_t GetNumHidDevices(std::uint16_t vendorId, std::uint16_t productId) override;
  std::uint8_t Open(std::uint32_t deviceIndex, std::uint16_t vendorId, std::uint16_t productId,
                    std::uint16_t numInputBuffers) override;
  bool IsOpened() override { return open_; }
  std::uint8_t Close() override;
  std::uint16_t GetInputReportBufferLength() override;
  std::uint8_t GetInputReport_Interrupt(std::uint8_t* buffer, std::uint32_t bufferSize,
                                        std::uint16_t numReports,
                                        std::uint32_t* bytesReturned) override;
  std::uint8_t SetOutputReport_Interrupt(const std::uint8_t* buffer, std::uint32_t length) override;

  // A pacing sleep of the library has passed on the device's clock.
  void Elapse(std::uint32_t milliseconds);

  // What the folder says now, without opening anything: the status the next
  // Open would return, and the serial number (empty when there is none).
  std::uint8_t PendingOpenStatus() const;
  std::string Serial() const;
  const std::string& Folder() const { return folder_; }

 private:
  // Scenario hooks (virtual_device_scenario.cpp). False while the
  // scenario cannot be read.
  bool RefreshScenario();
  void RunActions(const std::vector<const ScenarioAction*>& actions);
  void QueueInputLines(const std::string& lines);
  // Writes where the play stands to scenario-state when that changed.
  void SaveScenarioState();
  void StartScenario();
  // A read that waits ms: on the clock that reads wait with, if any, and
  // always on the device's clock.
  void WaitForRead(std::uint64_t milliseconds);
  ScenarioPlay::Sent KindOf(const std::uint8_t* report) const;
  void AppendError(const std::string& line) const;

  std::string FilePath(const char* name) const;
  // The setting's value; fallback when its file is missing, nullopt when
  // the file holds anything but a decimal number from low to high.
  std::optional<std::uint32_t> ReadSetting(const char* name, std::uint32_t low, std::uint32_t high,
                                           std::uint32_t fallback) const;
  std::optional<std::uint16_t> InputReportLength() const;
  bool TakeInputLine(std::string& line);
  // Whether the device takes one more output report; lowers `takes`.
  bool TakeOutputReport();
  void OnCommandReport(const std::uint8_t* report);
  void OnDataReport(const std::uint8_t* report);
  void CreateReceivedFile();
  void ReopenReceivedFile();
  void EndCollection();
  // Appends "cannot write WHAT: REASON" to the errors file.
  void RecordFailure(const std::string& what, int error) const;
  void RecordFailure(const std::string& what, const std::string& reason) const;

  std::string folder_;
  std::string takesPath_;
  std::string scenarioPath_;
  std::string statePath_;
  Clock* readWait_;
  bool open_ = false;

  // The file being collected after a command report with a length.
  bool collecting_ = false;
  std::vector<std::uint8_t> command_;  // the report that opened it
  std::uint32_t expected_ = 0;
  std::uint32_t collected_ = 0;
  int receivedFile_ = -1;     // its descriptor, from its first byte on while the device is open
  std::string receivedName_;  // received/NNNN-cCC.bin
  std::array<std::uint64_t, 2> receivedId_{};  // which file it is
  bool lost_ = false;                          // it could not be written, and that is recorded

  // The scenario being played, and the text it was read from.
  ScenarioPlay play_;
  bool scenarioPresent_ = false;
  bool scenarioFault_ = false;
  bool scenarioReadFailed_ = false;  // the file, not its text, is at fault
  std::string scenarioText_;
  std::uintmax_t scenarioSize_ = 0;
  std::int64_t scenarioTime_ = 0;        // when it was written, for a file too large to compare
  std::uint64_t now_ = 0;                // the device's clock, in ms
  std::vector<std::uint8_t> lastTaken_;  // the output report taken last
  std::uint64_t scenarioTag_ = 0;        // a digest of its text
  std::string savedState_;               // as last written to scenario-state
};

}  // namespace retaillink::platform

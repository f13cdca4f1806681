// What one call on a handle follows as it runs: its progress, for the
// caller's callback, and what the device took of what the call was to send.
// It sees the call through the seams the core receives, each wrapped by a
// decorator of the handle's (the device, the clock below the trace, the
// pump, the files), so the core knows nothing of it. It is also the call's
// link watch: the core asks it at its stop point whether the callback asked
// to stop, and keeps in it how each sending function ended.
//
// A call tells its watch first what it is to send (the reports, payload
// bytes and pacing sleeps, from the device's rules and the files' sizes):
// an import learns that only once its device files are built, when its
// download asks for the device count.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "link/link_watch.hpp"
#include "platform/seams/clock.hpp"
#include "platform/seams/file_system.hpp"
#include "platform/seams/hid_device.hpp"
#include "platform/seams/message_pump.hpp"
#include "retaillink_host.h"

namespace retaillink::host {

// The reports and payload a file or block takes to send: each 4096-byte
// chunk of a file is a block of its own, cut into reports of 59 bytes.
std::uint64_t BlockReports(std::uint64_t bytes);
std::uint64_t FileReports(std::uint32_t bytes);
std::uint64_t FileChunks(std::uint32_t bytes);

// The pacing of announcing a file (its three command reports) and sending
// it, without the pause between them.
inline constexpr std::uint64_t kAnnouncementPacingMs = std::uint64_t{3} * 200;
inline constexpr std::uint64_t kChunkPacingMs = 100;
inline constexpr std::uint64_t kAnnounceToSendMs = 500;

// A file a call announces or sends: the text file's device files for an
// import, the caller's file for a send.
struct WatchedFile {
  std::string name;           // as the core is given it
  platform::NativePath path;  // as the file system names it
  char letter = 0;            // an import's device file: its letter
  std::int32_t code = 0;      // the command code that announces it
  std::uint32_t size = 0;     // its length as the link takes it (low 32 bits), once known
  bool sized = false;
  rl_transfer sent{};         // its announcement and its data reports
  std::uint64_t written = 0;  // bytes written to it by the import
  bool reached = false;       // the link opened it: its announcement or transfer began
};

class CallWatch final : public link::LinkWatch {
 public:
  explicit CallWatch(const rl_events* events) : events_(events) {}
  CallWatch(const CallWatch&) = delete;
  CallWatch& operator=(const CallWatch&) = delete;

  // ---- What the call is to send ---------------------------------------
  void Expect(std::uint64_t reports, std::uint64_t bytes);
  void ExpectPacing(std::uint64_t ms) { pacingPlanned_ += ms; }
  // An import: its pacing is known once its device files are.
  void PacingUnknown() { pacingKnown_ = false; }
  // Command reports a run of them counts to: 1 for DownloadDATA, else 3.
  void SetAnnouncementReports(std::uint64_t n) { announcementReports_ = n; }
  // A block the call sends (no file).
  void SendsBlock(std::uint64_t bytes) { blockBytes_ = bytes; }

  // A file the call announces or sends; its reports count to it once it is
  // opened. It stays where it is for the call.
  WatchedFile& AddFile(WatchedFile file);
  std::deque<WatchedFile>& Files() { return files_; }
  // What announcing and sending the file takes, counted to it and the call.
  void ExpectFile(WatchedFile& file, bool announced, bool sent);
  // The import's check of its text file, before the reading.
  void Checking(const std::string& name, std::uint64_t done, std::uint64_t total) {
    Emit(RL_PHASE_CHECKING, RL_UNIT_BYTES, &name, done, total);
  }
  // The import's text file and the size of what the import reads of it.
  void ReadsText(platform::NativePath path, std::string name, std::uint64_t size);
  // What runs when the import's download begins (its first count).
  void OnDownload(std::function<void(CallWatch&)> plan) { onDownload_ = std::move(plan); }

  // ---- What the decorators see ----------------------------------------
  void Counted();
  void Report(const std::uint8_t* report, std::uint32_t length, bool taken);
  void Opened(const platform::NativePath& path);
  bool IsText(const platform::NativePath& path) const { return textPath_ && *textPath_ == path; }
  void TextRead(std::span<const std::uint8_t> bytes);
  void TextClosed() { reading_ = false; }
  // A file created under the partial name of a device file (its name and
  // more); nullptr for any other.
  WatchedFile* DeviceFileOf(const platform::NativePath& partial);
  void Written(WatchedFile& file, std::uint64_t bytes);
  void PauseBegins(std::uint32_t ms);
  void Paused(std::uint32_t done, std::uint32_t ms);
  void PauseEnds(std::uint32_t ms);
  void Listening(std::uint64_t calls, std::uint64_t tries);

  // ---- What the call gives --------------------------------------------
  rl_transfer Sent() const;
  // The line ends of the text file the import read.
  std::uint64_t LineEnds() const { return lineEnds_; }
  // The file whose reports go out, or went out last; nullptr before any.
  const WatchedFile* CurrentFile() const { return current_; }
  // Whether the callback asked to stop.
  bool StopAsked() const { return stopAsked_; }
  // Whether reports the call is to send are still ahead: a stop point then
  // follows the current pause.
  bool ReportsAhead() const { return reports_ < reportsTotal_; }
  // Whether the import's download began (its device files are built).
  bool Downloading() const { return downloading_; }
  // The phase of the last progress event; 0 before any.
  int LastPhase() const { return lastPhase_; }

 protected:
  // The core's stop point asks here.
  bool StopRequested() override { return stopAsked_; }

 private:
  void Emit(rl_phase phase, rl_unit unit, const std::string* file, std::uint64_t done,
            std::uint64_t total);
  std::uint64_t PacingAhead() const;

  const rl_events* events_;
  std::uint64_t reportsTotal_ = 0;
  std::uint64_t bytesTotal_ = 0;
  std::uint64_t reports_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t pacingPlanned_ = 0;
  std::uint64_t pacingDone_ = 0;  // the sleeps asked so far, the current one as far as it went
  bool pacingKnown_ = true;
  std::uint64_t announcementReports_ = 3;
  std::uint64_t commandRun_ = 0;  // command reports of the current announcement
  std::optional<std::uint64_t> blockBytes_;
  std::uint64_t blockTaken_ = 0;

  std::deque<WatchedFile> files_;
  WatchedFile* current_ = nullptr;  // the file whose reports go out

  std::optional<platform::NativePath> textPath_;
  std::string textName_;
  std::uint64_t textSize_ = 0;
  std::uint64_t textRead_ = 0;
  std::uint64_t lineEnds_ = 0;
  bool reading_ = false;
  bool downloading_ = false;
  std::function<void(CallWatch&)> onDownload_;
  bool stopAsked_ = false;
  int lastPhase_ = 0;
};

// The words of what the device took of a sending function: "the device
// took 10 of 86 reports of list.txtG (590 of 5000 bytes)".
std::string TakenWords(const link::Sending& sending);
// The report the device refused: "DEVICE did not take data report 11 of 86
// (...), and nothing more was sent: the device took ...".
std::string NotTakenWords(const std::string& device, const link::Sending& sending);
// A call the callback stopped: "cancelled while sending list.txtG, between
// two reports: the device took ...", or, when no sending function was
// stopped, "cancelled " and `between` (what the call was doing: "while the
// device files were built: nothing was sent").
std::string CancelWords(const CallWatch& watch, const std::string& between);

// Where the handle's decorators find the watch of the call that runs:
// nothing outside a call.
struct WatchSlot {
  CallWatch* call = nullptr;
};

// Sets the slot's watch for one call.
class WatchedCall {
 public:
  WatchedCall(WatchSlot& slot, CallWatch& watch) : slot_(slot) { slot_.call = &watch; }
  ~WatchedCall() { slot_.call = nullptr; }
  WatchedCall(const WatchedCall&) = delete;
  WatchedCall& operator=(const WatchedCall&) = delete;

 private:
  WatchSlot& slot_;
};

// The device as the core sees it: every call goes on to the device below
// (the traced one); what the core last learnt of the connection is kept, so
// that a failed one can be told apart (none or several counted, or the open
// refused), and every output report and whether the device took it goes to
// the call's watch.
class WatchedDevice final : public platform::CHIDDevice {
 public:
  WatchedDevice(platform::CHIDDevice& inner, WatchSlot& slot) : inner_(inner), slot_(slot) {}

  std::uint32_t GetNumHidDevices(std::uint16_t vendorId, std::uint16_t productId) override;
  std::uint8_t Open(std::uint32_t deviceIndex, std::uint16_t vendorId, std::uint16_t productId,
                    std::uint16_t numInputBuffers) override;
  bool IsOpened() override { return inner_.IsOpened(); }
  std::uint8_t Close() override { return inner_.Close(); }
  std::uint16_t GetInputReportBufferLength() override {
    return inner_.GetInputReportBufferLength();
  }
  std::uint8_t GetInputReport_Interrupt(std::uint8_t* buffer, std::uint32_t bufferSize,
                                        std::uint16_t numReports,
                                        std::uint32_t* bytesReturned) override {
    return inner_.GetInputReport_Interrupt(buffer, bufferSize, numReports, bytesReturned);
  }
  std::uint8_t SetOutputReport_Interrupt(const std::uint8_t* buffer, std::uint32_t length) override;

  std::uint32_t LastCount() const { return lastCount_; }
  std::uint8_t LastOpenStatus() const { return lastOpenStatus_; }

 private:
  platform::CHIDDevice& inner_;
  WatchSlot& slot_;
  std::uint32_t lastCount_ = 0;
  std::uint8_t lastOpenStatus_ = 0;
};

// The clock below the trace: a sleep is traced once, as asked, and waited
// here in pieces of at most 100 ms, each told to the call's watch.
class PacingClock final : public platform::Clock {
 public:
  static constexpr std::uint32_t kPieceMs = 100;
  PacingClock(std::unique_ptr<platform::Clock> inner, WatchSlot& slot)
      : inner_(std::move(inner)), slot_(slot) {}
  void Sleep(std::uint32_t milliseconds) override;

 private:
  std::unique_ptr<platform::Clock> inner_;
  WatchSlot& slot_;
};

// The files as the core sees them: the import's text file as it is read,
// the files a call sends as they are opened, the device files as they are
// written.
class WatchedFiles final : public platform::ForwardingFileSystem {
 public:
  WatchedFiles(platform::FileSystem& inner, WatchSlot& slot)
      : ForwardingFileSystem(inner), slot_(slot) {}
  std::unique_ptr<platform::InputFile> OpenForReading(const platform::NativePath& path) override;
  std::unique_ptr<platform::OutputFile> CreateNew(const platform::NativePath& path) override;

 private:
  WatchSlot& slot_;
};

}  // namespace retaillink::host

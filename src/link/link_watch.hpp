// What the caller of a link function can follow while the function runs:
// the reports each sending function sends and whether the device takes
// them, counted as they go, and the one point where the caller may stop
// the function.
//
// A caller that wants either gives the link a LinkWatch (LinkServices::
// watch, or WatchedLink for a whole import). Without one the link counts
// nothing and never stops: the exported functions give none.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/seams/message_pump.hpp"

namespace retaillink::link {

// What a sending function sends.
enum class SendKind {
  kCommand,          // DownloadDATA: one command report
  kAnnouncement,     // DownloadCMD: a file's command report, three times
  kUpload,           // UploadCMD: the upload command, three times
  kBlock,            // TransmitToDevice: a block as data reports
  kFile,             // Transferfile: a file as data reports, chunk by chunk
  kAcknowledgement,  // a listener's acknowledgement of the record it read
};

// How a sending function ended.
enum class SendEnd {
  kRunning,   // it has not ended yet
  kComplete,  // every report was sent, and the device took each
  kNotTaken,  // the device did not take a report: nothing more was sent
  kStopped,   // the caller stopped it, between two reports
  kFailed,    // another failure ended it (Transferfile: a read error)
};

// One call of a sending function, counted as it goes.
struct Sending {
  SendKind kind = SendKind::kCommand;
  SendEnd end = SendEnd::kRunning;
  std::string file;                // announcement and file: the path as it was given
  std::int32_t code = 0;           // command, announcement and upload: the command code
  std::uint64_t reports = 0;       // the reports it is to send in all
  std::uint64_t reportsTaken = 0;  // those the device took
  std::uint64_t bytes = 0;         // the payload its data reports are to carry (none for commands)
  std::uint64_t bytesTaken = 0;    // the payload of the data reports the device took
};

// Thrown at the stop point when the caller asked for a stop. It ends the
// running function, and every function of the library that called it, in
// an orderly way: an import closes its files and removes its partial files
// as on any failure, the reports already sent stay sent. The caller that
// gave the watch catches it.
class Stopped : public std::exception {
 public:
  const char* what() const noexcept override { return "stopped"; }
};

class LinkWatch {
 public:
  LinkWatch() = default;
  virtual ~LinkWatch() = default;
  LinkWatch(const LinkWatch&) = delete;
  LinkWatch& operator=(const LinkWatch&) = delete;

  // The sending function that runs now, or the last one that ran (kind
  // kCommand and nothing counted before the first).
  const Sending& Current() const { return current_; }
  // Whether a sending function runs now.
  bool Running() const { return running_; }
  // Whether the stop point stopped the call.
  bool WasStopped() const { return stopped_; }

  // ---- The link's side ------------------------------------------------
  //
  // The stop point, the one place where a running function may be stopped:
  // the link asks it at every pump point, before every output report of a
  // sending function (so between two reports, never inside one) and before
  // every read of a listener. When StopRequested says so, the sending
  // function that runs ends as stopped and Stopped is thrown.
  void StopPoint();
  // A sending function begins, with what it is to send.
  void Begin(Sending sending);
  // One of its reports went out: taken by the device or not, and the
  // payload it carried.
  void Count(bool taken, std::uint64_t payload);
  // It ended. Nothing happens when none runs.
  void End(SendEnd end);

 protected:
  // Whether the running function is to stop now. Asked at the stop point
  // only, on the caller's thread; a caller may also report progress here
  // (Current() tells where the function stands).
  virtual bool StopRequested() { return false; }
  // A sending function ended, in any way (Current() is the same).
  virtual void Ended(const Sending& /*sending*/) {}

 private:
  Sending current_;
  bool running_ = false;
  bool stopped_ = false;
};

// The message pump of a watched call: every pump point is a stop point too,
// right after the host's messages were handled (so a host that asks for a
// stop from a window procedure is answered at once).
class StoppingPump final : public platform::MessagePump {
 public:
  StoppingPump(platform::MessagePump& inner, LinkWatch& watch) : inner_(inner), watch_(watch) {}
  void PumpMessages() override {
    inner_.PumpMessages();
    watch_.StopPoint();
  }

 private:
  platform::MessagePump& inner_;
  LinkWatch& watch_;
};

}  // namespace retaillink::link

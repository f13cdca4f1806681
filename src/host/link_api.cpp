// The host API's command reports, transfers and listeners: the core's link
// functions on the handle's device, their results turned into statuses
// with their words.
#include <cstdint>
#include <span>
#include <string>

#include "host/host_device.hpp"
#include "link/device_link.hpp"
#include "retaillink_host.h"

using retaillink::host::CallWatch;
using retaillink::host::Fail;
using retaillink::host::OnHandle;
using retaillink::host::WatchedFile;
namespace core = retaillink::link;
namespace host = retaillink::host;

static_assert(RL_LISTENER_BUFFER_SIZE == core::kListenerBufferSize);
static_assert(RL_LISTENER_POS_BUFFER_SIZE == core::kListenerPOSBufferSize);

namespace {

// The pause between announcing a file and sending it, as the imports make.
constexpr std::uint32_t kAnnounceToTransferPauseMs = 500;

std::string PathOf(const char* path) { return path == nullptr ? std::string() : path; }

// A file the call announces or sends, with its length as the link takes
// it (its low 32 bits; 0 when it cannot be opened, and the link then says
// so).
WatchedFile& WatchFile(rl_device& d, CallWatch& watch, const char* path) {
  WatchedFile file;
  file.name = PathOf(path);
  file.path = d.environment->Files().ConvertPath(path);
  if (!file.path.empty()) {
    if (const auto opened = d.environment->Files().OpenForReading(file.path)) {
      std::uint64_t size = 0;
      if (opened->Size(size)) {
        file.size = static_cast<std::uint32_t>(size);
        file.sized = true;
      }
    }
  }
  return watch.AddFile(std::move(file));
}

// What a cancelled or refused sending call adds: the device holds part of
// a file.
std::string PartialWords(const CallWatch& watch) {
  return watch.Sent().partial ? "; the device holds a partial file" : "";
}

// A sending call: what it is to send is told to its watch first (plan),
// then it runs (body) on the handle's services with the watch following it
// and holding the core's stop point; `sent` receives what the device took,
// whatever the call's end. A stop the callback asked for ends it with
// RL_CANCELLED; `between` gives the words of what it did when no report was
// under way (made inside the call, where a failure to make them is caught).
template <typename Between, typename Plan, typename Body>
rl_status Sending(rl_device* handle, const rl_events* events, rl_transfer* sent, Between&& between,
                  Plan&& plan, Body&& body) {
  if (sent != nullptr) *sent = rl_transfer{};
  return OnHandle(handle, [&](rl_device& d) {
    CallWatch watch(events);
    plan(d, watch);
    const host::WatchedCall watched(d.slot, watch);
    const core::WatchedLink link(d.Services(), watch);
    try {
      body(d, link.Services(), watch);
    } catch (const core::Stopped&) {
      if (sent != nullptr) *sent = watch.Sent();
      Fail(RL_CANCELLED, host::CancelWords(watch, between()) + PartialWords(watch));
    } catch (...) {
      if (sent != nullptr) *sent = watch.Sent();
      throw;
    }
    if (sent != nullptr) *sent = watch.Sent();
    return RL_OK;
  });
}

// The device did not take a report: the call ends there.
[[noreturn]] void FailNotTaken(const rl_device& d, const CallWatch& watch) {
  Fail(RL_NOT_TAKEN, host::NotTakenWords(d.name, watch.Current()) + PartialWords(watch));
}

void Announce(const rl_device& d, const core::LinkServices& link, const CallWatch& watch,
              const char* path, int code) {
  if (path == nullptr) Fail(RL_BAD_INPUT, "no file to announce (path is NULL)");
  switch (core::DownloadCMD(link, path, code)) {
    case core::kAnnounced: return;
    case core::kAnnounceNotOpened:
      Fail(RL_FILE_ERROR, PathOf(path) + " cannot be opened for reading");
    case core::kAnnounceEmpty:
      Fail(RL_BAD_INPUT, PathOf(path) + " is empty: there is nothing to announce, nothing is sent");
    case core::kAnnounceNotTaken: FailNotTaken(d, watch);
  }
  Fail(RL_INTERNAL_ERROR, "the announcement gave a result it does not give");
}

void Transfer(const rl_device& d, const core::LinkServices& link, const CallWatch& watch,
              const char* path) {
  switch (core::Transferfile(link, path)) {
    case core::kTransferred: return;
    case core::kTransferNoPath: Fail(RL_BAD_INPUT, "no file to send (the path is empty)");
    case core::kTransferNotOpened:
      Fail(RL_FILE_ERROR, PathOf(path) + " cannot be opened for reading");
    case core::kTransferReadError:
      Fail(RL_FILE_ERROR, "a read of " + PathOf(path) +
                              " failed, or it shrank: the transfer stopped there (what was sent "
                              "stays sent)");
    case core::kTransferNotTaken: FailNotTaken(d, watch);
  }
  Fail(RL_INTERNAL_ERROR, "the transfer gave a result it does not give");
}

// One call of the listener; the record's length or core::kNoRecord. The
// watch may stop it before any read.
int ListenOnce(rl_device& d, CallWatch& watch, rl_listener listener, unsigned char* buffer,
               int position) {
  core::LinkServices s = d.Services();
  switch (listener) {
    case RL_LISTENER_USBCMD: return core::ListenerUSBCMD(s.device, buffer, &watch);
    case RL_LISTENER_2: return core::Listener2(s.device, s.clock, buffer, &watch);
    case RL_LISTENER_3T: return core::Listener3t(s.device, buffer, &watch);
    case RL_LISTENER_POS: return core::ListenerPOS(s.device, buffer, position, &watch);
  }
  return core::kNoRecord;
}

}  // namespace

extern "C" {

RL_API rl_status RL_CALL rl_download_data(rl_device* handle, uint32_t length, int code,
                                          const rl_events* events, rl_transfer* sent) {
  return Sending(
      handle, events, sent,
      [] { return std::string("before the command report was sent: nothing was sent"); },
      [&](rl_device&, CallWatch& watch) {
        if (length == 0) Fail(RL_BAD_INPUT, "the length is 0: nothing is sent");
        watch.SetAnnouncementReports(1);
        watch.Expect(1, 0);
        watch.ExpectPacing(core::kCommandPauseMs);
      },
      [&](rl_device& d, const core::LinkServices& link, CallWatch& watch) {
        if (core::DownloadDATA(link, static_cast<std::int32_t>(length), code) ==
            core::kDataNotTaken)
          FailNotTaken(d, watch);
      });
}

RL_API rl_status RL_CALL rl_announce_file(rl_device* handle, const char* path, int code,
                                          const rl_events* events, rl_transfer* sent) {
  return Sending(
      handle, events, sent,
      [&] { return "before " + PathOf(path) + " was announced: nothing was sent"; },
      [&](rl_device& d, CallWatch& watch) {
        if (path == nullptr) return;
        WatchedFile& file = WatchFile(d, watch, path);
        watch.ExpectFile(file, true, false);
        if (file.size > 0) watch.ExpectPacing(host::kAnnouncementPacingMs);
      },
      [&](rl_device& d, const core::LinkServices& link, CallWatch& watch) {
        Announce(d, link, watch, path, code);
      });
}

RL_API rl_status RL_CALL rl_upload(rl_device* handle, int code, const rl_events* events,
                                   rl_transfer* sent) {
  return Sending(
      handle, events, sent,
      [] { return std::string("before the upload command was sent: nothing was sent"); },
      [&](rl_device&, CallWatch& watch) {
        watch.Expect(3, 0);
        watch.ExpectPacing(host::kAnnouncementPacingMs);
      },
      [&](rl_device& d, const core::LinkServices& link, CallWatch& watch) {
        if (core::UploadCMD(link, code) == core::kUploadNotTaken) FailNotTaken(d, watch);
      });
}

RL_API rl_status RL_CALL rl_send_block(rl_device* handle, const unsigned char* data, size_t length,
                                       const rl_events* events, rl_transfer* sent) {
  return Sending(
      handle, events, sent,
      [] { return std::string("before the block was sent: nothing was sent"); },
      [&](rl_device&, CallWatch& watch) {
        if (data == nullptr && length > 0) Fail(RL_BAD_INPUT, "no block to send (data is NULL)");
        watch.SendsBlock(length);
        watch.Expect(host::BlockReports(length), length);
      },
      [&](rl_device& d, const core::LinkServices& link, CallWatch& watch) {
        if (length > 0 && core::TransmitToDevice(link.device, std::span(data, length), &watch) ==
                              core::kBlockNotTaken)
          FailNotTaken(d, watch);
      });
}

RL_API rl_status RL_CALL rl_transfer_file(rl_device* handle, const char* path,
                                          const rl_events* events, rl_transfer* sent) {
  return Sending(
      handle, events, sent,
      [&] { return "before " + PathOf(path) + " was sent: nothing was sent"; },
      [&](rl_device& d, CallWatch& watch) {
        WatchedFile& file = WatchFile(d, watch, path);
        watch.ExpectFile(file, false, true);
        watch.ExpectPacing(host::FileChunks(file.size) * host::kChunkPacingMs);
      },
      [&](rl_device& d, const core::LinkServices& link, CallWatch& watch) {
        Transfer(d, link, watch, path);
      });
}

RL_API rl_status RL_CALL rl_send_file(rl_device* handle, const char* path, int code,
                                      const rl_events* events, rl_transfer* sent) {
  return Sending(
      handle, events, sent,
      [&] { return "after " + PathOf(path) + " was announced: nothing of it was sent"; },
      [&](rl_device& d, CallWatch& watch) {
        if (path == nullptr) return;
        WatchedFile& file = WatchFile(d, watch, path);
        watch.ExpectFile(file, true, true);
        if (file.size > 0)
          watch.ExpectPacing(host::kAnnouncementPacingMs + host::kAnnounceToSendMs +
                             host::FileChunks(file.size) * host::kChunkPacingMs);
      },
      [&](rl_device& d, const core::LinkServices& link, CallWatch& watch) {
        Announce(d, link, watch, path, code);
        link.clock.Sleep(kAnnounceToTransferPauseMs);
        Transfer(d, link, watch, path);
      });
}

RL_API rl_status RL_CALL rl_listen(rl_device* handle, rl_listener listener, unsigned char* buffer,
                                   size_t capacity, int position, unsigned int tries,
                                   const rl_events* events, size_t* length) {
  if (length != nullptr) *length = 0;
  return OnHandle(handle, [&](rl_device& d) {
    const int which = host::EnumValue(listener);
    if (which < RL_LISTENER_USBCMD || which > RL_LISTENER_POS)
      Fail(RL_BAD_INPUT, "listener " + std::to_string(which) +
                             " is not one of the four (RL_LISTENER_USBCMD to RL_LISTENER_POS)");
    const auto known = static_cast<rl_listener>(which);
    if (buffer == nullptr || length == nullptr)
      Fail(RL_BAD_INPUT, "no place for the record (buffer or length is NULL)");
    const std::size_t needed =
        known == RL_LISTENER_POS ? core::kListenerPOSBufferSize : core::kListenerBufferSize;
    if (capacity < needed)
      Fail(RL_BUFFER_TOO_SMALL, "the listener needs a buffer of " + std::to_string(needed) +
                                    " bytes, this one holds " + std::to_string(capacity));
    // The acknowledgement reads the bytes at position and position + 1: both
    // must lie in the caller's buffer.
    if (known == RL_LISTENER_POS &&
        (position < 0 || static_cast<std::size_t>(position) + 1 >= capacity))
      Fail(RL_BAD_INPUT, "position " + std::to_string(position) +
                             ": the acknowledgement's bytes position and position + 1 lie "
                             "outside the buffer of " +
                             std::to_string(capacity) + " bytes");
    CallWatch watch(events);
    const host::WatchedCall watched(d.slot, watch);
    for (unsigned int call = 0; call == 0 || call < tries; ++call) {
      watch.Listening(call, tries);
      int read = core::kNoRecord;
      try {
        read = ListenOnce(d, watch, known, buffer, position);
      } catch (const core::Stopped&) {
        Fail(RL_CANCELLED, "cancelled while listening on " + d.name + ", after " +
                               std::to_string(call) +
                               " listener call(s): no record is given (one read in part is not "
                               "acknowledged, and the device sends it again)");
      }
      if (read >= 0) {
        *length = static_cast<std::size_t>(read);
        return RL_OK;
      }
    }
    Fail(RL_NO_RECORD, "no record came from " + d.name + " in " +
                           std::to_string(tries > 0 ? tries : 1) + " listener call(s)");
  });
}

}  // extern "C"

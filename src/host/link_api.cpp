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

// A sending call: what it is to send is told to its watch first (plan),
// then it runs (body) with the watch following it; `sent` receives what the
// device took, whatever the call's end.
template <typename Plan, typename Body>
rl_status Sending(rl_device* handle, const rl_events* events, rl_transfer* sent, Plan&& plan,
                  Body&& body) {
  if (sent != nullptr) *sent = rl_transfer{};
  return OnHandle(handle, [&](rl_device& d) {
    CallWatch watch(events);
    plan(d, watch);
    const host::WatchedCall watched(d.slot, watch);
    try {
      body(d);
    } catch (...) {
      if (sent != nullptr) *sent = watch.Sent();
      throw;
    }
    if (sent != nullptr) *sent = watch.Sent();
    return RL_OK;
  });
}

void Announce(rl_device& d, const char* path, int code) {
  if (path == nullptr) Fail(RL_BAD_INPUT, "no file to announce (path is NULL)");
  switch (core::DownloadCMD(d.Services(), path, code)) {
    case core::kAnnounced: return;
    case core::kAnnounceNotOpened:
      Fail(RL_FILE_ERROR, PathOf(path) + " cannot be opened for reading");
    case core::kAnnounceEmpty:
      Fail(RL_BAD_INPUT, PathOf(path) + " is empty: there is nothing to announce, nothing is sent");
  }
  Fail(RL_INTERNAL_ERROR, "the announcement gave a result it does not give");
}

void Transfer(rl_device& d, const char* path) {
  switch (core::Transferfile(d.Services(), path)) {
    case core::kTransferred: return;
    case core::kTransferNoPath: Fail(RL_BAD_INPUT, "no file to send (the path is empty)");
    case core::kTransferNotOpened:
      Fail(RL_FILE_ERROR, PathOf(path) + " cannot be opened for reading");
    case core::kTransferReadError:
      Fail(RL_FILE_ERROR, "a read of " + PathOf(path) +
                              " failed, or it shrank: the transfer stopped there (what was sent "
                              "stays sent)");
  }
  Fail(RL_INTERNAL_ERROR, "the transfer gave a result it does not give");
}

// One call of the listener; the record's length or core::kNoRecord.
int ListenOnce(rl_device& d, rl_listener listener, unsigned char* buffer, int position) {
  core::LinkServices s = d.Services();
  switch (listener) {
    case RL_LISTENER_USBCMD: return core::ListenerUSBCMD(s.device, buffer);
    case RL_LISTENER_2: return core::Listener2(s.device, s.clock, buffer);
    case RL_LISTENER_3T: return core::Listener3t(s.device, buffer);
    case RL_LISTENER_POS: return core::ListenerPOS(s.device, buffer, position);
  }
  return core::kNoRecord;
}

}  // namespace

extern "C" {

RL_API rl_status RL_CALL rl_download_data(rl_device* handle, uint32_t length, int code,
                                          const rl_events* events, rl_transfer* sent) {
  return Sending(
      handle, events, sent,
      [&](rl_device&, CallWatch& watch) {
        if (length == 0) Fail(RL_BAD_INPUT, "the length is 0: nothing is sent");
        watch.SetAnnouncementReports(1);
        watch.Expect(1, 0);
        watch.ExpectPacing(core::kCommandPauseMs);
      },
      [&](rl_device& d) {
        core::DownloadDATA(d.Services(), static_cast<std::int32_t>(length), code);
      });
}

RL_API rl_status RL_CALL rl_announce_file(rl_device* handle, const char* path, int code,
                                          const rl_events* events, rl_transfer* sent) {
  return Sending(
      handle, events, sent,
      [&](rl_device& d, CallWatch& watch) {
        if (path == nullptr) return;
        WatchedFile& file = WatchFile(d, watch, path);
        watch.ExpectFile(file, true, false);
        if (file.size > 0) watch.ExpectPacing(host::kAnnouncementPacingMs);
      },
      [&](rl_device& d) { Announce(d, path, code); });
}

RL_API rl_status RL_CALL rl_upload(rl_device* handle, int code, const rl_events* events,
                                   rl_transfer* sent) {
  return Sending(
      handle, events, sent,
      [&](rl_device&, CallWatch& watch) {
        watch.Expect(3, 0);
        watch.ExpectPacing(host::kAnnouncementPacingMs);
      },
      [&](rl_device& d) { core::UploadCMD(d.Services(), code); });
}

RL_API rl_status RL_CALL rl_send_block(rl_device* handle, const unsigned char* data, size_t length,
                                       const rl_events* events, rl_transfer* sent) {
  return Sending(
      handle, events, sent,
      [&](rl_device&, CallWatch& watch) {
        if (data == nullptr && length > 0) Fail(RL_BAD_INPUT, "no block to send (data is NULL)");
        watch.SendsBlock(length);
        watch.Expect(host::BlockReports(length), length);
      },
      [&](rl_device& d) {
        if (length > 0) core::TransmitToDevice(d.Services().device, std::span(data, length));
      });
}

RL_API rl_status RL_CALL rl_transfer_file(rl_device* handle, const char* path,
                                          const rl_events* events, rl_transfer* sent) {
  return Sending(
      handle, events, sent,
      [&](rl_device& d, CallWatch& watch) {
        WatchedFile& file = WatchFile(d, watch, path);
        watch.ExpectFile(file, false, true);
        watch.ExpectPacing(host::FileChunks(file.size) * host::kChunkPacingMs);
      },
      [&](rl_device& d) { Transfer(d, path); });
}

RL_API rl_status RL_CALL rl_send_file(rl_device* handle, const char* path, int code,
                                      const rl_events* events, rl_transfer* sent) {
  return Sending(
      handle, events, sent,
      [&](rl_device& d, CallWatch& watch) {
        if (path == nullptr) return;
        WatchedFile& file = WatchFile(d, watch, path);
        watch.ExpectFile(file, true, true);
        if (file.size > 0)
          watch.ExpectPacing(host::kAnnouncementPacingMs + host::kAnnounceToSendMs +
                             host::FileChunks(file.size) * host::kChunkPacingMs);
      },
      [&](rl_device& d) {
        Announce(d, path, code);
        d.Services().clock.Sleep(kAnnounceToTransferPauseMs);
        Transfer(d, path);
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
      const int read = ListenOnce(d, known, buffer, position);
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

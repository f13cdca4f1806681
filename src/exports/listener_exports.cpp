// Exports of the listener, frame check and control code family. The frame
// check and the codes work on the caller's buffers alone.
#include <cstdint>
#include <span>

#include "exports/runtime.hpp"
#include "retaillink.h"

using retaillink::exports::Guarded;
using retaillink::exports::Pure;
using retaillink::link::LinkServices;
namespace core = retaillink::link;

// The sizes the public header promises hosts are the ones the link uses.
static_assert(RETAILLINK_LISTENER_BUFFER_SIZE == core::kListenerBufferSize);
static_assert(RETAILLINK_LISTENER_POS_BUFFER_SIZE == core::kListenerPOSBufferSize);

namespace {

constexpr std::size_t kCodeSize = RETAILLINK_CODE_SIZE;

// A null code buffer is given back untouched.
unsigned char* WriteCode(unsigned char* code, void (*write)(std::span<std::uint8_t, kCodeSize>)) {
  return Pure(code, [&] {
    if (code != nullptr) write(std::span<std::uint8_t, kCodeSize>(code, kCodeSize));
    return code;
  });
}

}  // namespace

extern "C" {

RETAILLINK_API int RETAILLINK_CALL ListenerUSBCMD(unsigned char* buffer) {
  return Guarded<int>(core::kNoRecord, [&](const LinkServices& s) {
    return core::ListenerUSBCMD(s.device, buffer);
  });
}

RETAILLINK_API int RETAILLINK_CALL Listener2(unsigned char* buffer) {
  return Guarded<int>(core::kNoRecord, [&](const LinkServices& s) {
    return core::Listener2(s.device, s.clock, buffer);
  });
}

RETAILLINK_API int RETAILLINK_CALL Listener3t(unsigned char* buffer) {
  return Guarded<int>(core::kNoRecord,
                      [&](const LinkServices& s) { return core::Listener3t(s.device, buffer); });
}

RETAILLINK_API int RETAILLINK_CALL ListenerPOS(unsigned char* buffer, int position) {
  return Guarded<int>(core::kNoRecord, [&](const LinkServices& s) {
    return core::ListenerPOS(s.device, buffer, position);
  });
}

RETAILLINK_API int RETAILLINK_CALL CheckData(const unsigned char* frame, int length) {
  return Pure<int>(core::kFrameNotRecognised, [&] {
    // A null frame or a length below 1 holds no byte.
    const std::span<const std::uint8_t> bytes =
        frame != nullptr && length > 0
            ? std::span<const std::uint8_t>(frame, static_cast<std::size_t>(length))
            : std::span<const std::uint8_t>();
    return core::CheckData(bytes);
  });
}

RETAILLINK_API unsigned char* RETAILLINK_CALL GetOpenCode(unsigned char* code) {
  return WriteCode(code, core::GetOpenCode);
}

RETAILLINK_API unsigned char* RETAILLINK_CALL GetCloseCode(unsigned char* code) {
  return WriteCode(code, core::GetCloseCode);
}

}  // extern "C"

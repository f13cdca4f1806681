// Exports of the connection, command report and transfer family. An
// exception (memory that ran out) ends each with its family's failure code.
#include <span>

#include "exports/runtime.hpp"
#include "retaillink.h"

using retaillink::exports::Guarded;
using retaillink::link::LinkServices;
namespace core = retaillink::link;

namespace {

// "测试成功" in code page 936.
constexpr char kTestText[] = "\xB2\xE2\xCA\xD4\xB3\xC9\xB9\xA6";

// The explicit int makes the failure constant and the core's result convert to the exported type.
// An exception gives kDataLengthZero, so the host cannot tell it from a core call that returned
// that same value.
int Download(int length, int code) {
  return Guarded<int>(core::kDataLengthZero,
                      [&](const LinkServices& s) { return core::DownloadDATA(s, length, code); });
}

// The path goes to the core unchecked, null included. All six exports that announce a file come
// through here and differ only in the code they pass.
int Announce(const char* path, int code) {
  return Guarded<int>(core::kAnnounceNotOpened,
                      [&](const LinkServices& s) { return core::DownloadCMD(s, path, code); });
}

int Upload(int code) {
  return Guarded<int>(core::kUploadNotTaken,
                      [&](const LinkServices& s) { return core::UploadCMD(s, code); });
}

// A null block holds nothing to send.
int Transmit(const unsigned char* data, unsigned int length) {
  return Guarded<int>(core::kBlockNotTaken, [&](const LinkServices& s) {
    if (data == nullptr) return core::kBlockSent;
    return core::TransmitToDevice(s.device, std::span(data, length));
  });
}

}  // namespace

extern "C" {

// Returns the library's own constant array of eight bytes and a terminating zero. The host must
// not free or change it, and the pointer holds only while the library stays loaded. No service is
// used, so no guard is needed.
RETAILLINK_API const char* RETAILLINK_CALL test(void) { return kTestText; }

RETAILLINK_API int RETAILLINK_CALL AttemptConnection(void) {
  return Guarded<int>(core::kOpenFailed,
                      [](const LinkServices& s) { return core::AttemptConnection(s.device); });
}

// A close that did not happen has a non-zero status, 1 as when the device
// was not open.
RETAILLINK_API int RETAILLINK_CALL USB_Close(void) {
  return Guarded<int>(retaillink::platform::kHidFailure,
                      [](const LinkServices& s) { return core::USB_Close(s.device); });
}

// DownloadDATA and DownloadDATA2 are the same call under two names; the three exports after them
// fix the code and leave the host only the length.
RETAILLINK_API int RETAILLINK_CALL DownloadDATA(int length, int code) {
  return Download(length, code);
}
RETAILLINK_API int RETAILLINK_CALL DownloadDATA2(int length, int code) {
  return Download(length, code);
}
RETAILLINK_API int RETAILLINK_CALL DownloadDATABILL(int length) {
  return Download(length, core::kBillDownload);
}
RETAILLINK_API int RETAILLINK_CALL DownloadDATAMACHINE(int length) {
  return Download(length, core::kMachineDownload);
}
RETAILLINK_API int RETAILLINK_CALL DownloadDATACOMPANY(int length) {
  return Download(length, core::kCompanyDownload);
}

// The general form, with the host's own code. ItemDownloadCMD(path), for example, equals this call
// with kItemDownload as the code.
RETAILLINK_API int RETAILLINK_CALL DownloadCMD(const char* path, int code) {
  return Announce(path, code);
}
RETAILLINK_API int RETAILLINK_CALL ItemDownloadCMD(const char* path) {
  return Announce(path, core::kItemDownload);
}
RETAILLINK_API int RETAILLINK_CALL FIREDownloadCMD(const char* path) {
  return Announce(path, core::kFireDownload);
}
RETAILLINK_API int RETAILLINK_CALL IndexDownloadCMD(const char* path) {
  return Announce(path, core::kIndexDownload);
}
RETAILLINK_API int RETAILLINK_CALL LotDownloadCMD(const char* path) {
  return Announce(path, core::kLotDownload);
}
RETAILLINK_API int RETAILLINK_CALL BillDataDownloadCMD(const char* path) {
  return Announce(path, core::kBillDataDownload);
}

// Since an exception also gives kUploadSent, the result does not tell the host whether the command
// went out.
RETAILLINK_API int RETAILLINK_CALL UploadCMD(int code) { return Upload(code); }
RETAILLINK_API int RETAILLINK_CALL ItemUploadCMD(void) { return Upload(core::kItemUpload); }

RETAILLINK_API int RETAILLINK_CALL TransmitToDevice(const unsigned char* data,
                                                    unsigned int length) {
  return Transmit(data, length);
}
RETAILLINK_API int RETAILLINK_CALL TransmitToDevice2(const unsigned char* data,
                                                     unsigned int length) {
  return Transmit(data, length);
}

RETAILLINK_API int RETAILLINK_CALL Transferfile(const char* path) {
  // The core gets the whole service set here, not the device alone, and the path as the host gave
  // it. An exception gives kTransferReadError.
  return Guarded<int>(core::kTransferReadError,
                      [&](const LinkServices& s) { return core::Transferfile(s, path); });
}

}  // extern "C"

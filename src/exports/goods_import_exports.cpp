// Exports of the goods imports: the goods list with its index and lot files,
// and the goods list of the K8 and T4 models.
#include "exports/runtime.hpp"
#include "import/goods_import.hpp"
#include "import/k8_goods_import.hpp"
#include "retaillink.h"

using retaillink::exports::Guarded;
using retaillink::import::ImportArguments;
using retaillink::import::kDeviceFileFailed;
using retaillink::link::LinkServices;
namespace core = retaillink::import;

namespace {

// An allocation failure, or any other exception, ends an import with -3.
int Goods(const char* path, int header, const char* separator, int code, int indexCode,
          int lotCode) {
  // The cast makes Result an int, so the core's return value and the failure code leave through
  // the same type. Capturing by reference is enough because Guarded runs the body before it
  // returns.
  return Guarded(static_cast<int>(kDeviceFileFailed), [&](const LinkServices& s) {
    // Path, header and separator are bundled as the host gave them. Nothing here tests them, so a
    // null path or separator reaches the core unchanged.
    return core::ImportGoods(s, ImportArguments{path, header, separator}, code, indexCode, lotCode);
  });
}

// Counterpart of Goods for a core import that takes no lot code; the guard and the failure code
// are the same.
int K8Goods(const char* path, int header, const char* separator, int code, int indexCode) {
  return Guarded(static_cast<int>(kDeviceFileFailed), [&](const LinkServices& s) {
    return core::ImportK8Goods(s, ImportArguments{path, header, separator}, code, indexCode);
  });
}

}  // namespace

extern "C" {

// The host chooses all three codes, and they are passed on without a range check.
RETAILLINK_API int RETAILLINK_CALL ImportTextCMD(const char* path, int header,
                                                 const char* separator, int code, int indexCode,
                                                 int lotCode) {
  return Goods(path, header, separator, code, indexCode, lotCode);
}

// Same body as ImportTextCMD, so a change in Goods reaches both exports.
RETAILLINK_API int RETAILLINK_CALL ImportTextCMDi(const char* path, int header,
                                                  const char* separator, int code, int indexCode,
                                                  int lotCode) {
  return Goods(path, header, separator, code, indexCode, lotCode);
}

// Equals ImportTextCMD called with the core's own three code constants; the host chooses only the
// file, the header value and the separator.
RETAILLINK_API int RETAILLINK_CALL ImportText2(const char* path, int header,
                                               const char* separator) {
  return Goods(path, header, separator, core::kGoodsCode, core::kIndexCode, core::kLotCode);
}

RETAILLINK_API int RETAILLINK_CALL ImportTextCMDK8(const char* path, int header,
                                                   const char* separator, int code, int indexCode) {
  return K8Goods(path, header, separator, code, indexCode);
}

RETAILLINK_API int RETAILLINK_CALL ImportTextCMDT4(const char* path, int header,
                                                   const char* separator, int code, int indexCode) {
  return K8Goods(path, header, separator, code, indexCode);
}

}  // extern "C"

// Exports of the base data and bill imports.
#include "exports/runtime.hpp"
#include "import/base_import.hpp"
#include "import/bill_import.hpp"
#include "retaillink.h"

using retaillink::exports::Guarded;
using retaillink::import::ImportArguments;
using retaillink::import::kDeviceFileFailed;
using retaillink::link::LinkServices;
namespace core = retaillink::import;

extern "C" {

// An allocation failure, or any other exception, ends an import with -3.
RETAILLINK_API int RETAILLINK_CALL ImportTextBase(const char* path, int header,
                                                  const char* separator, int code) {
  return Guarded(static_cast<int>(kDeviceFileFailed), [&](const LinkServices& s) {
    return core::ImportTextBase(s, ImportArguments{path, header, separator}, code);
  });
}

RETAILLINK_API int RETAILLINK_CALL ImportTextBill(const char* path, int header,
                                                  const char* separator, int code, int tag) {
  return Guarded(static_cast<int>(kDeviceFileFailed), [&](const LinkServices& s) {
    return core::ImportTextBill(s, ImportArguments{path, header, separator}, code, tag);
  });
}

}  // extern "C"

#include "exports/runtime.hpp"

#include <new>

#include "platform/runtime/link_environment.hpp"

namespace retaillink::exports {
namespace {

// Builds the library's one environment. Only a shortage of memory can make
// that fail; the library then has no device, and every export that needs it
// answers with its failure code.
platform::LinkEnvironment* BuildEnvironment() noexcept {
  try {
    static platform::LinkEnvironment environment{platform::SettingsFromEnvironment()};
    return &environment;
  } catch (...) {
    return nullptr;
  }
}

// Built when the library is loaded, before any export can run; no I/O
// happens until an export asks for it.
platform::LinkEnvironment* const g_environment = BuildEnvironment();

}  // namespace

link::LinkServices Services() {
  if (g_environment == nullptr) throw std::bad_alloc();
  return link::LinkServices{g_environment->Device(), g_environment->Sleeper(),
                            g_environment->Jobs(), g_environment->Pump(), g_environment->Files()};
}

void FlushTrace() {
  if (g_environment != nullptr) g_environment->FlushTrace();
}

}  // namespace retaillink::exports

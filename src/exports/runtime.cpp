#include "exports/runtime.hpp"

#include "platform/link_environment.hpp"

namespace retaillink::exports {
namespace {

// Built when the library is loaded, before any export can run; no I/O
// happens until an export asks for it.
platform::LinkEnvironment g_environment{platform::SettingsFromEnvironment()};

}  // namespace

link::LinkServices Services() {
  return link::LinkServices{g_environment.Device(), g_environment.Sleeper(), g_environment.Pump(),
                            g_environment.Files()};
}

void FlushTrace() { g_environment.FlushTrace(); }

}  // namespace retaillink::exports

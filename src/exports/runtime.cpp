#include "exports/runtime.hpp"

namespace retaillink::exports {
namespace {

// Built when the library is loaded, before any export can run; no I/O
// happens until an export asks for it.
platform::LinkEnvironment g_environment{platform::SettingsFromEnvironment()};

}  // namespace

platform::LinkEnvironment& Environment() { return g_environment; }

}  // namespace retaillink::exports

// The one library instance: its device object, clock, pump, files and trace,
// built when the library is loaded. This is the only global state.
#pragma once

#include <exception>
#include <utility>

#include "link/device_link.hpp"
#include "platform/link_environment.hpp"

namespace retaillink::exports {

platform::LinkEnvironment& Environment();

inline link::LinkServices Services() {
  platform::LinkEnvironment& env = Environment();
  return link::LinkServices{env.Device(), env.Sleeper(), env.Pump(), env.Files()};
}

// Runs the body of an export: no exception crosses the boundary (an
// escaping one gives onFailure) and the trace is flushed before it returns.
template <typename Result, typename Body>
Result Guarded(Result onFailure, Body&& body) noexcept {
  struct FlushOnReturn {
    ~FlushOnReturn() { Environment().FlushTrace(); }
  } flush;
  try {
    return std::forward<Body>(body)(Services());
  } catch (...) {
    return onFailure;
  }
}

template <typename Body>
void GuardedVoid(Body&& body) noexcept {
  Guarded(0, [&](const link::LinkServices& s) {
    std::forward<Body>(body)(s);
    return 0;
  });
}

}  // namespace retaillink::exports

// The one library instance: its device object, clock, pump, files and trace,
// built when the library is loaded. This is the only global state, and
// runtime.cpp the only place that holds it.
#pragma once

#include <utility>

#include "link/device_link.hpp"

namespace retaillink::exports {

// The library's device, clock, pump and files.
link::LinkServices Services();
// Writes the trace's pending lines, when there is a trace.
void FlushTrace();

// Runs the body of an export that works on the link or the files: no
// exception crosses the boundary (an escaping one gives onFailure) and every
// trace line of the call is written before it returns.
template <typename Result, typename Body>
Result Guarded(Result onFailure, Body&& body) noexcept {
  struct FlushOnReturn {
    ~FlushOnReturn() { FlushTrace(); }
  } flush;
  try {
    return std::forward<Body>(body)(Services());
  } catch (...) {
    return onFailure;
  }
}

// Runs the body of an export that works only on the caller's arguments (the
// decoders, the encoders, the frame check, the open and close codes): it
// touches no shared state, neither the services nor the trace, so hosts may
// call it from any thread. No exception crosses the boundary.
template <typename Result, typename Body>
Result Pure(Result onFailure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return onFailure;
  }
}

}  // namespace retaillink::exports

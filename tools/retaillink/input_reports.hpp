// A record as the device sends it: the virtual device queues records the
// same way for its scenarios, so the cutting lives beside it.
#pragma once

#include "platform/virtual/record_reports.hpp"

namespace retaillink::tool {

using platform::InputReportsOf;
using platform::kContinuationMarker;
using platform::kLongestRecord;
using platform::kMaxContinuations;
using platform::kMaxReportsOfEveryListener;

}  // namespace retaillink::tool

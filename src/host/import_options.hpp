// The preparation options of a host import's request, read and checked
// (a value outside its enumeration is bad input, named with its field), and
// what the preparation found, in the request's own enumerations.
#pragma once

#include "prepare/text_preparation.hpp"
#include "retaillink_host.h"

namespace retaillink::host {

// The request's options for the text preparation; throws the host's
// failure (RL_BAD_INPUT) for a value it does not take.
prepare::PreparationOptions OptionsOf(const rl_import_request& request);

rl_encoding EncodingOf(prepare::SourceEncoding e);
rl_line_ends LineEndsOf(prepare::LineEnds l);

}  // namespace retaillink::host

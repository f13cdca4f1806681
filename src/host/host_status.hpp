// The one status of the host API and its words: retaillink_host.h's table,
// which tests/host holds to this one.
#pragma once

#include <array>
#include <string_view>

#include "retaillink_host.h"

namespace retaillink::host {

// Gives the host API's statuses their English words, from a table built at compile time. A caller
// hands StatusText a status as a plain int; it walks the table and returns the words of the first
// row that matches, or kNotAStatus when none does. Nothing is allocated and nothing throws, so it
// also serves after memory ran out.
struct StatusWords {
  rl_status status;
  std::string_view words;
};

// The size is written out: a new row needs it raised, or the table does not compile. Raised too
// far, it leaves value-initialised rows with empty words at the end.
inline constexpr std::array<StatusWords, 14> kStatusWords{{
    {RL_OK, "done"},
    {RL_NO_DEVICE,
     "no device: none is attached with the library's ids, none is at the path or has the serial "
     "number named, or it went away"},
    {RL_SEVERAL_DEVICES, "several devices match: name one by its path or serial number"},
    {RL_OPEN_FAILED, "the device is there but does not open"},
    {RL_NOT_TAKEN,
     "the device did not take a report: the call stopped there, nothing more was sent"},
    {RL_CANCELLED,
     "the progress callback asked to stop: the call stopped at the next point where it may"},
    {RL_BAD_INPUT,
     "an argument is wrong: null, out of its range, a name the library does not know, an empty "
     "length or file where one is needed"},
    {RL_FILE_ERROR, "a file cannot be opened, read, written, created or removed"},
    {RL_OUT_OF_MEMORY, "memory ran out"},
    {RL_NO_RECORD, "no record came within the tries or the time allowed"},
    {RL_BUFFER_TOO_SMALL,
     "the caller's buffer cannot hold the result: nothing was written, and the size needed is "
     "given back"},
    {RL_BUSY, "the handle is in use by another call"},
    {RL_REFUSED, "a text file is refused by its check: its findings say where and why"},
    {RL_INTERNAL_ERROR, "an unexpected failure inside the library"},
}};

inline constexpr std::string_view kNotAStatus = "not a status of this library";

// The words of a status given as the int it is.
constexpr std::string_view StatusText(int status) {
  for (const StatusWords& row : kStatusWords) {
    if (row.status == status) return row.words;
  }
  // Reached for a number with no row, so the caller gets words even then.
  return kNotAStatus;
}

}  // namespace retaillink::host

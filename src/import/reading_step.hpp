// The reading step every import shares: the text file is opened, the device
// file that receives records while the lines are read is created, the lines
// are read into it, and both files are closed.
#pragma once

#include <cstdint>
#include <functional>

#include "import/device_file.hpp"
#include "import/text_reader.hpp"
#include "link/device_link.hpp"

namespace retaillink::import {

struct ReadingResult {
  int failure = 0;          // 0; -1 text file not opened or read error; -3 write error
  std::uint64_t lines = 0;  // lines ended by a carriage return, header included
};

// Opens the text file (-1), creates `file` (-3), hands every line to onLine
// and, once the whole file is read, calls atEnd (when given) to write what
// is still pending; a false from either is a write error. Both files are
// closed before it returns; a failed close of `file` is a write error too.
ReadingResult ReadTextIntoDeviceFile(const link::LinkServices& link, const char* textPath,
                                     const TextLayout& layout, DeviceFile& file,
                                     const LineHandler& onLine,
                                     const std::function<bool()>& atEnd = {});

}  // namespace retaillink::import

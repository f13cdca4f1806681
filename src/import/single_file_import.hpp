// The course of an import that writes one device file (base data, bill).
#pragma once

#include <cstdint>

#include "import/text_import.hpp"

namespace retaillink::import {

// Builds the records of one device file from the text lines.
class RecordBuilder {
 public:
  virtual ~RecordBuilder() = default;
  // One line's trimmed columns. false on a write error.
  virtual bool AddLine(TextColumns columns, DeviceFile& file) = 0;
  // The text file has been read to its end. false on a write error.
  virtual bool Finish(DeviceFile& file) = 0;
};

// Refuses an empty path (-1); names the device file with `letter` and
// deletes a stale one (-2); opens the text file (-1); creates the device
// file (-3); reads the text file with `columnCount` columns of 64-byte
// buffers, handing each line to the builder; closes both files; a read error
// gives -1 and a write error -3, with nothing downloaded; otherwise
// downloads the file with `code` (-4, -5, -6) and returns the line count.
int ImportToOneDeviceFile(const link::LinkServices& link, const ImportArguments& args,
                          char letter, std::int32_t code, std::size_t columnCount,
                          RecordBuilder& builder);

}  // namespace retaillink::import

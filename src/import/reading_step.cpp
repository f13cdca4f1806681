/*
 * Feeds a text file's lines to a handler while a device file is open, and reduces the outcome to
 * one code in which the earliest failure wins.
 */
#include "import/reading_step.hpp"

#include "import/text_import.hpp"

namespace retaillink::import {

ReadingResult ReadTextIntoDeviceFile(const link::LinkServices& link, const char* textPath,
                                     const TextLayout& layout, DeviceFile& file,
                                     const LineHandler& onLine,
                                     const std::function<bool()>& atEnd) {
  std::unique_ptr<platform::InputFile> text = OpenTextFile(link.files, textPath);
  if (!text) return {kTextNotOpened, 0};
  if (const int created = file.Create(); created != 0) return {created, 0};

  ReadOutcome outcome = ReadTextLines(*text, link.pump, layout, onLine);
  text.reset();
  // After a failed reading atEnd is not called, so nothing pending is written.
  if (outcome.status == ReadStatus::kComplete && atEnd && !atEnd())
    outcome.status = ReadStatus::kWriteError;
  // Close comes first in the condition so that it runs after a failure too; a read error stays -1
  // even if closing fails.
  if (!file.Close() && outcome.status == ReadStatus::kComplete)
    outcome.status = ReadStatus::kWriteError;
  return {ReadingFailure(outcome.status), outcome.lines};
}

}  // namespace retaillink::import

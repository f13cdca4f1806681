#include "import/single_file_import.hpp"

#include "import/reading_step.hpp"

namespace retaillink::import {

int ImportToOneDeviceFile(const link::LinkServices& link, const ImportArguments& args,
                          char letter, std::int32_t code, std::size_t columnCount,
                          RecordBuilder& builder) {
  // An empty path would name device files of the letter alone in the
  // current directory; it is refused before anything is deleted.
  if (IsEmptyTextPath(link.files, args.path)) return kTextNotOpened;
  DeviceFile file(link.files, args.path, letter);
  if (const int deleted = file.DeleteStale(); deleted != 0) return deleted;

  const TextLayout layout{SeparatorByte(args.separator), columnCount, kColumnBuffer,
                          HasHeader(args.header)};
  const ReadingResult reading = ReadTextIntoDeviceFile(
      link, args.path, layout, file,
      [&](TextColumns columns) { return builder.AddLine(columns, file); },
      [&] { return builder.Finish(file); });
  if (reading.failure != 0) return reading.failure;

  const DownloadItem item{file.Name().c_str(), code};
  if (const int download = DownloadDeviceFiles(link, std::span(&item, 1)); download != 0)
    return download;
  return LineCountResult(reading.lines, layout.header);
}

}  // namespace retaillink::import

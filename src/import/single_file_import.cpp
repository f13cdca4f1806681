#include "import/single_file_import.hpp"

namespace retaillink::import {

int ImportToOneDeviceFile(const link::LinkServices& link, const ImportArguments& args,
                          char letter, std::int32_t code, std::size_t columnCount,
                          RecordBuilder& builder) {
  // An empty path would name device files of the letter alone in the
  // current directory; it is refused before anything is deleted.
  if (IsEmptyTextPath(link.files, args.path)) return kTextNotOpened;
  DeviceFile file(link.files, args.path, letter);
  if (const int deleted = file.DeleteStale(); deleted != 0) return deleted;

  std::unique_ptr<platform::InputFile> text = OpenTextFile(link.files, args.path);
  if (!text) return kTextNotOpened;
  if (const int created = file.Create(); created != 0) return created;

  const TextLayout layout{SeparatorByte(args.separator), columnCount, kColumnBuffer,
                          HasHeader(args.header)};
  const LineHandler onLine = [&](TextColumns columns) { return builder.AddLine(columns, file); };
  ReadOutcome outcome = ReadTextLines(*text, link.pump, layout, onLine);
  text.reset();
  if (outcome.status == ReadStatus::kComplete && !builder.Finish(file))
    outcome.status = ReadStatus::kWriteError;
  if (!file.Close() && outcome.status == ReadStatus::kComplete)
    outcome.status = ReadStatus::kWriteError;
  if (const int failure = ReadingFailure(outcome.status); failure != 0) return failure;

  const DownloadItem item{file.Name().c_str(), code};
  if (const int download = DownloadDeviceFiles(link, std::span(&item, 1)); download != 0)
    return download;
  return LineCountResult(outcome.lines, layout.header);
}

}  // namespace retaillink::import

// import base|bill|goods|goods-k8 FILE: checks that the device's import
// will read the file's lines and finds its separator, runs the import with
// a progress bar while the text file is read (converted as it is read with
// --newline and --encoding) and while each device file is sent, then
// prints a summary of the lines read and of every device file.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "commands.hpp"
#include "converted_text.hpp"
#include "import/base_import.hpp"
#include "import/bill_import.hpp"
#include "import/goods_import.hpp"
#include "import/k8_goods_import.hpp"
#include "platform/virtual/stand_ins.hpp"
#include "text_file_check.hpp"

namespace retaillink::tool {
namespace {

struct ImportOptions {
  std::string kind;
  std::string file;
  bool header = false;
  std::string separator;  // "" when not given: found from the first lines
  std::vector<std::int32_t> codes;
  std::int32_t tag = 0;
  bool buildOnly = false;
  std::string newline;   // "" when not given: the line ends as the device's import reads them
  std::string encoding;  // "" or cp936: the bytes as they are; utf-8: converted
};

struct KindInfo {
  std::string letters;                 // the device files, in download order
  std::vector<std::int32_t> defaults;  // their command codes, when not given
};

KindInfo Kind(const std::string& kind) {
  if (kind == "base") return {"D", {}};
  if (kind == "bill") return {"B", {}};
  if (kind == "goods") return {"GIL", {1, 4, 5}};
  return {"GI", {1, 4}};  // goods-k8
}

char SeparatorByte(const std::string& given) {
  if (given == "tab" || given == "\\t") return '\t';
  if (given == "space") return ' ';
  for (const SeparatorName& s : kSeparators)
    if (given == s.option) return s.byte;
  if (given.size() != 1)
    throw Failure{"--separator takes one character (or tab, space, comma, semicolon, bar)",
                  kExitUsage};
  return given[0];
}

std::string Plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A file the device's import would read no line of, or not the lines its
// owner meant, is refused before anything is written or sent.
void RefuseUnreadable(const TextFileCheck& check, const ImportOptions& o, const TextConversion& c) {
  if (check.problem) {
    throw Failure{"import: " + o.file + ", line " + std::to_string(check.problem->line) +
                      ", column " + std::to_string(check.problem->column) + ": " +
                      check.problem->what,
                  kExitBadData, "nothing is imported or downloaded"};
  }
  if (c.lineEnds != LineEnds::kAsRead || check.convertedSize == 0) return;
  if (check.sample.empty()) {
    if (check.lineFeedSeen)
      throw Failure{
          "import: " + o.file +
              " has LF line ends, but the device's import ends a line "
              "only at a carriage return (CR or CR LF): it would read no line of it",
          kExitBadData,
          "give --newline lf to read LF line ends (--newline auto reads LF, CR LF and CR)"};
    throw Failure{
        "import: " + o.file + " has no line end: its " +
            Plural(check.size, "byte is", "bytes are") +
            " one line without a carriage return, which the device's import does not read",
        kExitBadData, "end the line with CR LF, or give --newline auto to read it as a line"};
  }
  if (o.header && check.oneLineEnd && check.bytesAfterLastLine > 0)
    throw Failure{
        "import: " + o.file +
            " holds its header line and then only a line without a "
            "line end, which the device's import does not read: no line would be imported",
        kExitBadData,
        "end the file with a line end (CR LF), or give --newline auto to read it as a line"};
}

void Warn(const std::string& text) {
  std::fprintf(stderr, "retaillink: import: warning: %s\n", text.c_str());
}

void WarnAboutLines(const TextFileCheck& check, const ImportOptions& o, const TextConversion& c) {
  if (c.lineEnds == LineEnds::kAsRead) {
    for (std::size_t i = 0; i < check.sample.size(); ++i) {
      if (!check.sample[i].lineFeed) continue;
      Warn("line " + std::to_string(i + 1) + " of " + o.file +
           " holds a line feed without a carriage return before it, which the device's import "
           "reads as a data byte: if line feeds end its lines, give --newline lf (or auto)");
      break;
    }
    if (check.bytesAfterLastLine > 0 && !check.sample.empty())
      Warn(Plural(check.bytesAfterLastLine, "byte", "bytes") + " after the last line end of " +
           o.file +
           " were not read (the device's import reads a line only when it ends with a carriage "
           "return): end the file with a line end, or give --newline auto to read them as a line");
  }
  if (!c.fromUtf8 && check.looksUtf8)
    Warn("the first lines of " + o.file +
         " read as UTF-8, but the device's texts are code page "
         "936: give --encoding utf-8 to convert them");
}

void Import(Tool& tool, ImportOptions o) {
  const KindInfo kind = Kind(o.kind);
  if (o.codes.empty()) o.codes = kind.defaults;
  if (o.codes.size() != kind.letters.size()) {
    throw Failure{"import " + o.kind + " takes " + std::to_string(kind.letters.size()) +
                      " command code(s) with --code, in the order of its files (" + kind.letters +
                      ")",
                  2};
  }
  std::optional<char> given;
  if (!o.separator.empty()) given = SeparatorByte(o.separator);
  TextConversion conversion;
  if (!o.newline.empty()) conversion.lineEnds = *LineEndsFromName(o.newline);
  conversion.fromUtf8 = o.encoding == "utf-8";
  const link::LinkServices connected = tool.Link();

  const TextFileCheck check = CheckTextFile(o.file, conversion, given, tool.Progress());
  RefuseUnreadable(check, o, conversion);
  const SeparatorChoice choice = ChooseSeparator(check, given, o.separator, o.file);
  if (!choice.note.empty() && !tool.quiet)
    std::fprintf(stderr, "retaillink: %s\n", choice.note.c_str());
  WarnAboutLines(check, o, conversion);
  const char separator[2] = {choice.byte, '\0'};

  // The library reads the text file through the conversion, under its own
  // name; building only, the download step finds no device, so it stops
  // before anything is announced, once the device files are written.
  WatchedFiles& files = tool.Files();
  const platform::NativePath textPath = files.ConvertPath(o.file.c_str());
  ConvertingFiles converting(connected.files, textPath, conversion, check.convertedSize);
  platform::AbsentDevice nowhere;
  const link::LinkServices link{o.buildOnly ? nowhere : connected.device, connected.clock,
                                connected.workers, connected.pump, converting};

  // The progress bar's labels and the files they belong to, made once: a
  // read costs no allocation.
  struct Watched {
    platform::NativePath path;
    std::string label;
  };
  std::vector<Watched> watched{{textPath, "reading " + o.file}};
  std::vector<std::string> deviceFiles;
  for (char letter : kind.letters) {
    deviceFiles.push_back(import::DeviceFileName(o.file, letter));
    watched.push_back(
        {files.ConvertPath(deviceFiles.back().c_str()), "sending " + deviceFiles.back()});
  }
  ProgressBar& progress = tool.Progress();
  const Watched* shown = nullptr;
  files.onRead = [&](const platform::NativePath& path, std::uint64_t done, std::uint64_t total) {
    const auto it = std::find_if(watched.begin(), watched.end(),
                                 [&](const Watched& w) { return w.path == path; });
    if (it == watched.end()) return;
    if (&*it != shown) {
      progress.Begin(it->label, total);
      shown = &*it;
    }
    progress.Update(done);
  };

  const import::ImportArguments args{o.file.c_str(), o.header ? 1 : 0, separator};
  int result = 0;
  if (o.kind == "base") {
    result = import::ImportTextBase(link, args, o.codes[0]);
  } else if (o.kind == "bill") {
    result = import::ImportTextBill(link, args, o.codes[0], o.tag);
  } else if (o.kind == "goods") {
    result = import::ImportGoods(link, args, o.codes[0], o.codes[1], o.codes[2]);
  } else {
    result = import::ImportK8Goods(link, args, o.codes[0], o.codes[1]);
  }
  files.onRead = nullptr;
  progress.End();
  if (const auto& problem = converting.Problem())
    throw Failure{"import " + o.file + ": the file changed after it was checked: line " +
                  std::to_string(problem->line) + ", column " + std::to_string(problem->column) +
                  ": " + problem->what + " (nothing is downloaded)"};
  const bool built = result >= 0 || (o.buildOnly && result == import::kDeviceNotOpened);
  if (!o.buildOnly && result == import::kDeviceNotOpened)
    throw DeviceFailure(tool, "import " + o.file +
                                  ": the device cannot be opened, so nothing is "
                                  "downloaded (the device files are built)");
  if (!built) {
    throw Failure{"import " + o.file + ": " + Words(static_cast<import::ImportResult>(result))};
  }
  const int lines = import::LineCountResult(converting.LinesRead(), o.header);
  if (converting.LinesRead() == 0 && check.size > 0)
    throw Failure{"import: the device's import read no line of " + o.file, kExitBadData};

  std::string how;
  if (conversion.lineEnds != LineEnds::kAsRead) how += "--newline " + o.newline;
  if (conversion.fromUtf8) how += (how.empty() ? "" : ", ") + std::string("--encoding utf-8");
  if (!how.empty()) how = " (read with " + how + ")";
  if (result >= 0)
    std::printf("%d lines read from %s%s\n", result, o.file.c_str(), how.c_str());
  else
    std::printf("%d lines read from %s%s; the device files are built (nothing downloaded)\n", lines,
                o.file.c_str(), how.c_str());
  for (std::size_t i = 0; i < deviceFiles.size(); ++i) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(deviceFiles[i], ec);
    const auto* reads = files.Find(watched[i + 1].path);
    const char* state = "not sent";
    if (!ec && size == 0)
      state = "empty, not sent";
    else if (!ec && !o.buildOnly && reads && reads->bytesRead == size)
      state = "sent";
    std::printf("  %s  %llu bytes  code %d  %s\n", deviceFiles[i].c_str(),
                static_cast<unsigned long long>(ec ? 0 : size), o.codes[i], state);
  }
}

}  // namespace

void RegisterImportCommand(CLI::App& app, Tool& tool) {
  auto o = std::make_shared<ImportOptions>();
  auto* cmd = app.add_subcommand("import",
                                 "Build the device files from a host text file and download them");
  cmd->add_option("KIND", o->kind, "base, bill, goods or goods-k8")
      ->required()
      ->check(CLI::IsMember({"base", "bill", "goods", "goods-k8"}));
  cmd->add_option("FILE", o->file, "the host text file")->required()->check(CLI::ExistingFile);
  cmd->add_flag("--header", o->header, "the first line is a header");
  cmd->add_option("--separator", o->separator,
                  "column separator: one character, or tab, space, comma, semicolon, bar "
                  "(default: found in the first lines among tab, comma, semicolon and bar)");
  cmd->add_option("--code", o->codes,
                  "command code of each device file in download order "
                  "(goods: 3, default 1 4 5; goods-k8: 2, default 1 4; base and bill: 1, REQUIRED)")
      ->expected(1, 3);
  cmd->add_option("--tag", o->tag, "the bill import's tag byte (default 0)");
  cmd->add_flag("--build-only", o->buildOnly, "write the device files and download nothing");
  cmd->add_option("--newline", o->newline,
                  "read the file's line ends as they are written: lf (Linux), crlf (Windows), cr, "
                  "or auto (each of them); a last line without a line end is read too "
                  "(default: a line ends only at a carriage return, as the device's import reads)")
      ->check(CLI::IsMember({"auto", "lf", "crlf", "cr"}));
  cmd->add_option("--encoding", o->encoding,
                  "the file's character set: utf-8 is converted to the device's code page 936 "
                  "as the file is read; cp936 (the default) is sent as it is")
      ->check(CLI::IsMember({"utf-8", "cp936"}));
  cmd->callback([&tool, o] { Import(tool, *o); });
}

}  // namespace retaillink::tool

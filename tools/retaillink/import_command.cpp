// import base|bill|goods|goods-k8 FILE: runs an import with a progress bar
// while the text file is read and while each device file is sent, then
// prints a summary of the lines read and of every device file.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "commands.hpp"
#include "import/base_import.hpp"
#include "import/bill_import.hpp"
#include "import/goods_import.hpp"
#include "import/k8_goods_import.hpp"
#include "platform/native_hid.hpp"

namespace retaillink::tool {
namespace {

struct ImportOptions {
  std::string kind;
  std::string file;
  bool header = false;
  std::string separator = ",";
  std::vector<std::int32_t> codes;
  std::int32_t tag = 0;
  bool buildOnly = false;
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

std::string SeparatorText(const std::string& given) {
  if (given == "tab" || given == "\\t") return "\t";
  if (given == "space") return " ";
  if (given.size() != 1) throw Failure{"--separator takes one character (or tab, space)", kExitUsage};
  return given;
}

// Bytes after the last line end are no line: they are neither read into a
// record nor counted.
std::uint64_t BytesAfterLastLine(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return 0;
  const std::uint64_t size = static_cast<std::uint64_t>(in.tellg());
  // Walk back in blocks to the last carriage return.
  std::vector<char> block(64 * 1024);
  std::uint64_t end = size;
  while (end > 0) {
    const std::uint64_t start = end > block.size() ? end - block.size() : 0;
    in.seekg(static_cast<std::streamoff>(start));
    in.read(block.data(), static_cast<std::streamsize>(end - start));
    for (std::uint64_t i = end; i > start; --i) {
      if (block[i - 1 - start] != '\r') continue;
      std::uint64_t after = size - i;  // bytes after the carriage return
      // The line feed of a CR LF pair belongs to the line end.
      if (after > 0) {
        char next = 0;
        in.clear();
        in.seekg(static_cast<std::streamoff>(i));
        in.get(next);
        if (next == '\n') --after;
      }
      return after;
    }
    end = start;
  }
  return size;
}

void Import(Tool& tool, ImportOptions o) {
  const KindInfo kind = Kind(o.kind);
  if (o.codes.empty()) o.codes = kind.defaults;
  if (o.codes.size() != kind.letters.size()) {
    throw Failure{"import " + o.kind + " takes " + std::to_string(kind.letters.size()) +
                      " command code(s) with --code, in the order of its files (" + kind.letters + ")",
                  2};
  }
  const std::string separator = SeparatorText(o.separator);
  const link::LinkServices connected = tool.Link();
  // Building only: the download step finds no device, so it stops before
  // anything is announced, once the device files are written.
  platform::AbsentDevice nowhere;
  const link::LinkServices link{o.buildOnly ? nowhere : connected.device, connected.clock,
                                connected.pump, connected.files};

  WatchedFiles& files = tool.Files();
  ProgressBar& progress = tool.Progress();
  const platform::NativePath textPath = files.ConvertPath(o.file.c_str());
  std::vector<std::string> deviceFiles;
  for (char letter : kind.letters) deviceFiles.push_back(import::DeviceFileName(o.file, letter));
  std::string shown;
  files.onRead = [&](const platform::NativePath& path, std::uint64_t done, std::uint64_t total) {
    std::string label = path == textPath ? "reading " + o.file : "";
    for (const auto& name : deviceFiles)
      if (path == files.ConvertPath(name.c_str())) label = "sending " + name;
    if (label.empty()) return;
    if (label != shown) {
      progress.Begin(label, total);
      shown = label;
    }
    progress.Update(done);
  };

  const import::ImportArguments args{o.file.c_str(), o.header ? 1 : 0, separator.c_str()};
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
  const bool built = result >= 0 || (o.buildOnly && result == import::kDeviceNotOpened);
  if (!o.buildOnly && result == import::kDeviceNotOpened)
    throw DeviceFailure(tool, "import " + o.file + ": the device cannot be opened, so nothing is "
                              "downloaded (the device files are built)");
  if (!built) {
    throw Failure{"import " + o.file + ": " + Words(static_cast<import::ImportResult>(result))};
  }

  if (result >= 0) std::printf("%d lines read from %s\n", result, o.file.c_str());
  else std::printf("device files built from %s (nothing downloaded)\n", o.file.c_str());
  for (std::size_t i = 0; i < deviceFiles.size(); ++i) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(deviceFiles[i], ec);
    const auto* reads = files.Find(files.ConvertPath(deviceFiles[i].c_str()));
    const char* state = "not sent";
    if (!ec && size == 0) state = "empty, not sent";
    else if (!ec && !o.buildOnly && reads && reads->bytesRead == size) state = "sent";
    std::printf("  %s  %llu bytes  code %d  %s\n", deviceFiles[i].c_str(),
                static_cast<unsigned long long>(ec ? 0 : size), o.codes[i], state);
  }
  if (const std::uint64_t ignored = BytesAfterLastLine(o.file)) {
    std::fprintf(stderr,
                 "retaillink: warning: %llu bytes after the last line end of %s were ignored "
                 "(a line counts only when it ends with a carriage return)\n",
                 static_cast<unsigned long long>(ignored), o.file.c_str());
  }
}

}  // namespace

void RegisterImportCommand(CLI::App& app, Tool& tool) {
  auto o = std::make_shared<ImportOptions>();
  auto* cmd = app.add_subcommand("import", "Build the device files from a host text file and download them");
  cmd->add_option("KIND", o->kind, "base, bill, goods or goods-k8")
      ->required()
      ->check(CLI::IsMember({"base", "bill", "goods", "goods-k8"}));
  cmd->add_option("FILE", o->file, "the host text file")->required()->check(CLI::ExistingFile);
  cmd->add_flag("--header", o->header, "the first line is a header");
  cmd->add_option("--separator", o->separator, "column separator: one character, tab or space (default ,)");
  cmd->add_option("--code", o->codes,
                  "command code of each device file in download order "
                  "(goods: 3, default 1 4 5; goods-k8: 2, default 1 4; base and bill: 1, REQUIRED)")
      ->expected(1, 3);
  cmd->add_option("--tag", o->tag, "the bill import's tag byte (default 0)");
  cmd->add_flag("--build-only", o->buildOnly, "write the device files and download nothing");
  cmd->callback([&tool, o] { Import(tool, *o); });
}

}  // namespace retaillink::tool

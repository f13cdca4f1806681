// connect, close, send, upload.
#include <cstdio>

#include "commands.hpp"

namespace retaillink::tool {

std::string ConnectionMeaning(int result) {
  switch (result) {
    case 0: return "device open";
    case -1: return "the device could not be opened";
    case -2: return "not exactly one device is attached";
    default: return "unknown result " + std::to_string(result);
  }
}

std::string DownloadCmdMeaning(int result) {
  switch (result) {
    case 0: return "announced";
    case -1: return "the file cannot be opened";
    case -2: return "the file is empty, nothing announced";
    default: return "unknown result " + std::to_string(result);
  }
}

std::string TransferMeaning(int result) {
  switch (result) {
    case 0: return "sent";
    case -1: return "a read error stopped the transfer (part of the file may have gone out)";
    case -2: return "the path is empty";
    case -3: return "the file cannot be opened";
    default: return "unknown result " + std::to_string(result);
  }
}

void Connect(Tool& tool) {
  const int rc = link::AttemptConnection(tool.Link().device);
  if (rc != 0) throw Failure{"connect: " + ConnectionMeaning(rc)};
}

namespace {

// The pause between announcing a file and sending it, as the imports make.
constexpr std::uint32_t kAnnouncePauseMs = 500;

void Send(Tool& tool, const std::string& file, std::int32_t code) {
  Connect(tool);
  const link::LinkServices link = tool.Link();
  int rc = link::DownloadCMD(link, file.c_str(), code);
  if (rc != 0) throw Failure{"send " + file + ": " + DownloadCmdMeaning(rc)};
  link.clock.Sleep(kAnnouncePauseMs);
  WatchedFiles& files = tool.Files();
  ProgressBar& progress = tool.Progress();
  progress.Begin("sending " + file, 0);
  files.onRead = [&](const platform::NativePath&, std::uint64_t done, std::uint64_t total) {
    progress.SetTotal(total);
    progress.Update(done);
  };
  rc = link::Transferfile(link, file.c_str());
  files.onRead = nullptr;
  progress.End();
  if (rc != 0) throw Failure{"send " + file + ": " + TransferMeaning(rc)};
  const auto* reads = files.Find(files.ConvertPath(file.c_str()));
  std::printf("sent %s: %llu bytes with code %d\n", file.c_str(),
              static_cast<unsigned long long>(reads ? reads->bytesRead : 0), code);
}

}  // namespace

void RegisterLinkCommands(CLI::App& app, Tool& tool) {
  app.add_subcommand("connect", "Open the device (closing it first if open)")
      ->callback([&tool] {
        const int rc = link::AttemptConnection(tool.Link().device);
        if (rc != 0) throw Failure{"connect: " + ConnectionMeaning(rc)};
        std::printf("connected: %s\n", ConnectionMeaning(rc).c_str());
      });

  app.add_subcommand("close", "Close the device and print the close status")
      ->callback([&tool] {
        const int status = link::USB_Close(tool.Link().device);
        std::printf("close status %d (%s)\n", status,
                    status == 0 ? "closed" : "the device was not open");
      });

  struct Options {
    std::string file;
    std::int32_t code = 0;
  };
  auto send = std::make_shared<Options>();
  auto* sendCmd = app.add_subcommand("send", "Announce a file with a command code and send it");
  sendCmd->add_option("FILE", send->file, "file to send")->required()->check(CLI::ExistingFile);
  sendCmd->add_option("--code", send->code, "command code that announces the file")->required();
  sendCmd->callback([&tool, send] { Send(tool, send->file, send->code); });

  auto upload = std::make_shared<Options>();
  auto* uploadCmd = app.add_subcommand("upload", "Ask the device for an upload");
  uploadCmd->add_option("--code", upload->code, "command code of the upload")->required();
  uploadCmd->callback([&tool, upload] {
    Connect(tool);
    link::UploadCMD(tool.Link(), upload->code);
    std::printf("upload command %d sent\n", upload->code);
  });
}

}  // namespace retaillink::tool

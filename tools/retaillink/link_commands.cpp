// connect, close, send, upload.
#include <cstdio>

#include "commands.hpp"

namespace retaillink::tool {

void Connect(Tool& tool) {
  const link::ConnectionResult rc = link::AttemptConnection(tool.Link().device);
  // The library says only which of its two failures it was; the backend
  // tells the rest.
  if (rc != link::kConnected) throw DeviceFailure(tool, "");
}

namespace {

// The pause between announcing a file and sending it, as the imports make.
constexpr std::uint32_t kAnnouncePauseMs = 500;

void Send(Tool& tool, const std::string& file, std::int32_t code) {
  Connect(tool);
  const link::LinkServices link = tool.Link();
  const link::DownloadCmdResult announced = link::DownloadCMD(link, file.c_str(), code);
  if (announced != link::kAnnounced) throw Failure{"send " + file + ": " + Words(announced)};
  link.clock.Sleep(kAnnouncePauseMs);
  WatchedFiles& files = tool.Files();
  ProgressBar& progress = tool.Progress();
  progress.Begin("sending " + file, 0);
  files.onRead = [&](const platform::NativePath&, std::uint64_t done, std::uint64_t total) {
    progress.SetTotal(total);
    progress.Update(done);
  };
  const link::TransferResult sent = link::Transferfile(link, file.c_str());
  files.onRead = nullptr;
  progress.End();
  if (sent != link::kTransferred) throw Failure{"send " + file + ": " + Words(sent)};
  const auto* reads = files.Find(files.ConvertPath(file.c_str()));
  std::printf("sent %s: %llu bytes with code %d\n", file.c_str(),
              static_cast<unsigned long long>(reads ? reads->bytesRead : 0), code);
}

}  // namespace

void RegisterLinkCommands(CLI::App& app, Tool& tool) {
  app.add_subcommand("connect", "Open the device (closing it first if open)")->callback([&tool] {
    Connect(tool);
    std::printf("connected: %s\n", Words(link::kConnected).c_str());
  });

  app.add_subcommand("close", "Close the device and print the close status")->callback([&tool] {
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

// connect, close, send, upload.
#include <cstdio>
#include <new>

#include "commands.hpp"
#include "host_call.hpp"
#include "json_text.hpp"
#include "link/result_codes.hpp"
#include "link_outcome.hpp"

namespace retaillink::tool {

namespace {

std::string Count(std::uint64_t n) { return std::to_string(n); }

// The command reports of an announcement or of the upload command.
constexpr std::uint64_t kAnnouncementReports = 3;

// How far the announcement of a file got, from the call's counts.
SentPart Announcement(const HostCall& call, const std::string& file) {
  SentPart s;
  s.kind = SentPart::Kind::kAnnouncement;
  s.file = file;
  s.reports = kAnnouncementReports;
  s.reportsTaken = call.CommandsTaken();
  return s;
}

// How far the file's data reports got: what the device took of the call,
// without the announcement's reports.
SentPart FileSent(const rl_transfer& sent, const std::string& file) {
  SentPart s;
  s.kind = SentPart::Kind::kFile;
  s.file = file;
  s.reports = sent.reports_total - kAnnouncementReports;
  s.reportsTaken = sent.reports - kAnnouncementReports;
  s.bytes = sent.bytes_total;
  s.bytesTaken = sent.bytes;
  return s;
}

// What happened, for --json: the counts of the announcement and of the
// transfer, as far as each ran.
void PrintSendJson(const HostCall& call, const rl_transfer& sent, const std::string& file,
                   std::int32_t code, const std::string& result) {
  JsonLine j;
  j.Text("file", file).Raw("code", std::to_string(code)).Text("result", result);
  j.Raw("announcement_reports", Count(kAnnouncementReports));
  j.Raw("announcement_reports_taken", Count(call.CommandsTaken()));
  if (call.DataBegan()) {
    const SentPart data = FileSent(sent, file);
    j.Raw("reports", Count(data.reports)).Raw("reports_taken", Count(data.reportsTaken));
    j.Raw("bytes", Count(data.bytes)).Raw("bytes_taken", Count(data.bytesTaken));
  } else {
    j.Raw("reports", "null").Raw("reports_taken", "0");
    j.Raw("bytes", "null").Raw("bytes_taken", "0");
  }
  std::printf("%s\n", j.Finish().c_str());
}

// The words of a call the signal stopped between two reports.
std::string StoppedWords(int signal, const std::string& what, const SentPart& sending) {
  return "stopped by " + SignalName(signal) + " " + what +
         ", between two reports: " + TakenWords(sending);
}

void Send(Tool& tool, const std::string& file, std::int32_t code, bool json) {
  const StopOnSignals signals;
  const std::string context = "send " + file;
  rl_device* device = OpenDevice(tool);
  HostCall call(tool.Progress());
  rl_transfer sent{};
  const rl_status status = rl_send_file(device, file.c_str(), code, call.Events(), &sent);
  tool.Progress().End();
  const auto print = [&](const std::string& result) {
    if (json) PrintSendJson(call, sent, file, code, result);
  };
  switch (status) {
    case RL_OK:
      if (json) {
        print("sent");
      } else {
        std::printf("sent %s: %llu bytes with code %d\n", file.c_str(),
                    static_cast<unsigned long long>(sent.bytes), code);
      }
      return;
    case RL_NOT_TAKEN:
      print("not taken");
      if (!call.DataBegan())
        throw Failure{context + ": " + NotTakenWords(Announcement(call, file)) +
                      "; nothing of the file was sent"};
      throw Failure{context + ": " + NotTakenWords(FileSent(sent, file))};
    case RL_CANCELLED:
      print("stopped");
      if (!call.DataBegan() && call.CommandsTaken() < kAnnouncementReports)
        throw Failure{
            context + ": " +
                StoppedWords(call.Signal(), "while announcing " + file, Announcement(call, file)),
            StopExitCode(call.Signal())};
      throw Failure{context + ": " +
                        StoppedWords(call.Signal(), "while sending " + file, FileSent(sent, file)),
                    StopExitCode(call.Signal())};
    case RL_OUT_OF_MEMORY: throw std::bad_alloc();
    case RL_BAD_INPUT: throw Failure{context + ": " + Words(link::kAnnounceEmpty)};
    default:
      if (call.CommandsTaken() == 0 && !call.DataBegan())
        throw Failure{context + ": " + Words(link::kAnnounceNotOpened)};
      // The file went away or a read failed after the announcement: the
      // library says which.
      print("failed");
      throw Failure{context + ": " + rl_error(device)};
  }
}

void Upload(Tool& tool, std::int32_t code, bool json) {
  const StopOnSignals signals;
  rl_device* device = OpenDevice(tool);
  HostCall call(tool.Progress());
  rl_transfer sent{};
  sent.reports_total = kAnnouncementReports;
  const auto print = [&](const std::string& result) {
    if (!json) return;
    JsonLine j;
    j.Raw("code", std::to_string(code)).Text("result", result);
    j.Raw("reports", Count(sent.reports_total));
    j.Raw("reports_taken", Count(sent.reports));
    std::printf("%s\n", j.Finish().c_str());
  };
  // A signal that came while the device was opened: nothing is sent.
  if (const int signal = StopSignal(); signal != 0) {
    print("stopped");
    throw Failure{
        "upload: stopped by " + SignalName(signal) + " before the upload command was sent",
        StopExitCode(signal)};
  }
  const rl_status status = rl_upload(device, code, call.Events(), &sent);
  SentPart command;
  command.kind = SentPart::Kind::kUpload;
  command.reports = sent.reports_total;
  command.reportsTaken = sent.reports;
  switch (status) {
    case RL_OK:
      if (json) {
        print("sent");
      } else {
        std::printf("upload command %d sent\n", code);
      }
      return;
    case RL_NOT_TAKEN: print("not taken"); throw Failure{"upload: " + NotTakenWords(command)};
    case RL_CANCELLED:
      print("stopped");
      throw Failure{
          "upload: " + StoppedWords(call.Signal(), "while sending the upload command", command),
          StopExitCode(call.Signal())};
    case RL_OUT_OF_MEMORY: throw std::bad_alloc();
    default: throw Failure{std::string("upload: ") + rl_error(device)};
  }
}

}  // namespace

void RegisterLinkCommands(CLI::App& app, Tool& tool) {
  app.add_subcommand("connect", "Open the device (closing it first if open)")->callback([&tool] {
    OpenDevice(tool);
    std::printf("connected: %s\n", Words(link::kConnected).c_str());
  });

  app.add_subcommand("close", "Close the device and print the close status")->callback([&tool] {
    rl_device* device = tool.Handle();
    // The close's status: 0 when the device was open, 1 when it was not.
    const int status = rl_is_connected(device) ? 0 : 1;
    if (rl_disconnect(device) == RL_OUT_OF_MEMORY) throw std::bad_alloc();
    std::printf("close status %d (%s)\n", status,
                status == 0 ? "closed" : "the device was not open");
  });

  struct Options {
    std::string file;
    std::int32_t code = 0;
    bool json = false;
  };
  const std::string notTaken =
      "When the device does not take a report (it is unplugged, closed or does not read), "
      "nothing more is sent: the tool says how many reports and bytes it took of how many, "
      "and exits with 1. SIGINT (Ctrl-C) or SIGTERM stops it between two reports and says the "
      "same (exit 130 or 143).";
  auto send = std::make_shared<Options>();
  auto* sendCmd = app.add_subcommand("send", "Announce a file with a command code and send it");
  sendCmd->add_option("FILE", send->file, "file to send")->required()->check(CLI::ExistingFile);
  sendCmd->add_option("--code", send->code, "command code that announces the file")->required();
  sendCmd->add_flag("--json", send->json,
                    "one JSON object: the result and the reports and bytes the device took of "
                    "how many");
  sendCmd->footer(notTaken + "\n\n" + kExitCodeHelp);
  sendCmd->callback([&tool, send] { Send(tool, send->file, send->code, send->json); });

  auto upload = std::make_shared<Options>();
  auto* uploadCmd = app.add_subcommand("upload", "Ask the device for an upload");
  uploadCmd->add_option("--code", upload->code, "command code of the upload")->required();
  uploadCmd->add_flag("--json", upload->json,
                      "one JSON object: the result and the reports the device took of how many");
  uploadCmd->footer(notTaken + "\n\n" + kExitCodeHelp);
  uploadCmd->callback([&tool, upload] { Upload(tool, upload->code, upload->json); });
}

}  // namespace retaillink::tool

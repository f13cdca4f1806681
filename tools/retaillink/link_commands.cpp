// connect, close, send, upload.
#include <cstdio>

#include "commands.hpp"
#include "json_text.hpp"
#include "link_outcome.hpp"

namespace retaillink::tool {

// Returns only when the device is connected; any other result leaves as a Failure, so callers go
// on without checking. The status starts as success, so that the test for the missing input report
// holds only if the attempt itself set that value.
void Connect(Tool& tool) {
  std::uint8_t status = platform::kHidSuccess;
  const link::ConnectionResult rc = link::AttemptConnection(tool.Link().device, &status);
  if (rc == link::kConnected) return;
  // A device the backend refuses for its report descriptor: the same words
  // on every backend (the open status says it).
  if (rc == link::kOpenFailed && status == platform::kHidNoInputReport)
    throw Failure{
        "the open failed: the device's report descriptor gives no input report 1, in which its "
        "records come (open status 2)",
        kExitNoDevice, "this is not the device the library is for, or its firmware is not"};
  // The library says only which of its two failures it was; the backend
  // tells the rest.
  throw DeviceFailure(tool, "");
}

namespace {

// The pause between announcing a file and sending it, as the imports make.
constexpr std::uint32_t kAnnouncePauseMs = 500;

std::string Count(std::uint64_t n) { return std::to_string(n); }

// What happened, for --json: the counts of the announcement and of the
// transfer, as far as each ran.
void PrintSendJson(const ToolWatch& watch, const std::string& file, std::int32_t code,
                   const std::string& result) {
  // The counts come from what the watch recorded under this path, not from its current sending, so
  // both steps can be told after either has ended. The pointers stay null for a step that was not
  // recorded.
  JsonLine j;
  j.Text("file", file).Raw("code", std::to_string(code)).Text("result", result);
  const ToolWatch::FileOutcome* outcome = watch.File(file);
  const link::Sending* announced = outcome && outcome->announced ? &*outcome->announced : nullptr;
  const link::Sending* sent = outcome && outcome->sent ? &*outcome->sent : nullptr;
  // With no announcement recorded, as when a stop comes before it begins, the object still gives a
  // total of 3 reports, with 0 taken.
  j.Raw("announcement_reports", Count(announced ? announced->reports : 3));
  j.Raw("announcement_reports_taken", Count(announced ? announced->reportsTaken : 0));
  // Without a recorded transfer its totals are null while the taken counts are 0: a script can
  // tell a file whose sending never began from one of which the device took nothing.
  if (sent) {
    j.Raw("reports", Count(sent->reports)).Raw("reports_taken", Count(sent->reportsTaken));
    j.Raw("bytes", Count(sent->bytes)).Raw("bytes_taken", Count(sent->bytesTaken));
  } else {
    j.Raw("reports", "null").Raw("reports_taken", "0");
    j.Raw("bytes", "null").Raw("bytes_taken", "0");
  }
  std::printf("%s\n", j.Finish().c_str());
}

// Announces the file with its code, pauses, then transfers it; a step that fails ends the command,
// so no file goes out unannounced. The library reports a refusal through its result, but a stop by
// throwing link::Stopped, which is why the stop is handled apart at the end.
void Send(Tool& tool, const std::string& file, std::int32_t code, bool json) {
  // Both objects stand outside the try block because the catch block still needs them: the watch
  // holds the counts and the signal for the message, and the signal handlers stay in place until
  // that message is made.
  const StopOnSignals signals;
  ToolWatch watch;
  const std::string context = "send " + file;
  try {
    Connect(tool);
    // Sending has to go through these watched services and not through the tool's own link: the
    // counts in the messages and in the JSON object come from what the watch is told.
    const link::WatchedLink watched(tool.Link(), watch);
    const link::LinkServices& link = watched.Services();
    const link::DownloadCmdResult announced = link::DownloadCMD(link, file.c_str(), code);
    if (announced == link::kAnnounceNotTaken) {
      // The JSON object is printed before the throw, so that a script gets the counts of a refused
      // announcement as well as the exit code.
      if (json) PrintSendJson(watch, file, code, "not taken");
      throw Failure{context + ": " + NotTakenWords(watch.Current()) +
                    "; nothing of the file was sent"};
    }
    if (announced != link::kAnnounced) throw Failure{context + ": " + Words(announced)};
    link.clock.Sleep(kAnnouncePauseMs);
    WatchedFiles& files = tool.Files();
    ProgressBar& progress = tool.Progress();
    // The total starts at 0 because the size is not known here; each read of the file then brings
    // both the bytes done and the total.
    progress.Begin("sending " + file, 0);
    files.onRead = [&](const platform::NativePath&, std::uint64_t done, std::uint64_t total) {
      progress.SetTotal(total);
      progress.Update(done);
    };
    const link::TransferResult sent = link::Transferfile(link, file.c_str());
    files.onRead = nullptr;
    progress.End();
    if (sent == link::kTransferNotTaken) {
      if (json) PrintSendJson(watch, file, code, "not taken");
      throw Failure{context + ": " + NotTakenWords(watch.Current())};
    }
    if (sent != link::kTransferred) {
      if (json) PrintSendJson(watch, file, code, "failed");
      throw Failure{context + ": " + Words(sent)};
    }
    if (json) {
      PrintSendJson(watch, file, code, "sent");
    } else {
      // The current sending is the file transfer by now, the last thing sent, so these are the
      // bytes of the file and not those of the announcement.
      std::printf("sent %s: %llu bytes with code %d\n", file.c_str(),
                  static_cast<unsigned long long>(watch.Current().bytesTaken), code);
    }
  } catch (const link::Stopped&) {
    tool.Flush();
    if (json) PrintSendJson(watch, file, code, "stopped");
    // The words given here are used only when no sending was cut short, as in the pause after the
    // announcement; a stop in the middle of one is told with its own counts.
    throw Failure{context + ": " +
                      StopWords(watch, "after the file was announced: nothing of it " +
                                           std::string("was sent")),
                  StopExitCode(watch.Signal())};
  }
}

// Works as Send does, but with a single command and no file: the current sending of the watch
// holds all the counts, and no lookup by path is needed.
void Upload(Tool& tool, std::int32_t code, bool json) {
  const StopOnSignals signals;
  ToolWatch watch;
  // Does nothing without --json, so the ways out below can call it without asking.
  const auto print = [&](const std::string& result) {
    if (!json) return;
    JsonLine j;
    j.Raw("code", std::to_string(code)).Text("result", result);
    j.Raw("reports", Count(watch.Current().reports));
    j.Raw("reports_taken", Count(watch.Current().reportsTaken));
    std::printf("%s\n", j.Finish().c_str());
  };
  try {
    Connect(tool);
    const link::WatchedLink watched(tool.Link(), watch);
    if (link::UploadCMD(watched.Services(), code) == link::kUploadNotTaken) {
      print("not taken");
      throw Failure{"upload: " + NotTakenWords(watch.Current())};
    }
    if (json) {
      print("sent");
    } else {
      std::printf("upload command %d sent\n", code);
    }
  } catch (const link::Stopped&) {
    tool.Flush();
    print("stopped");
    throw Failure{"upload: " + StopWords(watch, "before the upload command was sent"),
                  StopExitCode(watch.Signal())};
  }
}

}  // namespace

// The callbacks run when the command line is parsed, after this function has returned. They
// therefore share ownership of their options, while the tool is held by reference and has to
// outlive the parsing.
void RegisterLinkCommands(CLI::App& app, Tool& tool) {
  app.add_subcommand("connect", "Open the device (closing it first if open)")->callback([&tool] {
    Connect(tool);
    std::printf("connected: %s\n", Words(link::kConnected).c_str());
  });

  app.add_subcommand("close", "Close the device and print the close status")->callback([&tool] {
    // A status other than 0 is printed and not thrown: closing a device that is not open is no
    // failure of this command.
    const int status = link::USB_Close(tool.Link().device);
    std::printf("close status %d (%s)\n", status,
                status == 0 ? "closed" : "the device was not open");
  });

  // Shared by send and upload; upload leaves the file empty.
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
  // The code is required, so the 0 in Options never reaches the device unless the user gives it.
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

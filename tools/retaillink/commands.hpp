// The subcommands, one registration function per family.
#pragma once

#include <CLI/CLI.hpp>

#include "tool.hpp"

namespace retaillink::tool {

void RegisterLinkCommands(CLI::App& app, Tool& tool);    // connect, close, send, upload
void RegisterTraceCommand(CLI::App& app, Tool& tool);    // trace
void RegisterInspectCommand(CLI::App& app, Tool& tool);  // inspect
void RegisterCheckCommand(CLI::App& app, Tool& tool);    // check
void RegisterListenCommand(CLI::App& app, Tool& tool);   // listen
void RegisterImportCommand(CLI::App& app, Tool& tool);   // import
void RegisterAnswerCommand(CLI::App& app, Tool& tool);   // answer
void RegisterDevicesCommand(CLI::App& app, Tool& tool);  // devices
void RegisterFeedCommand(CLI::App& app, Tool& tool);     // feed
void RegisterReplayCommand(CLI::App& app, Tool& tool);   // replay

// Examples of import, for its --help and the manual page.
extern const char* const kImportExamples;

// The words of a result code, from its family's table, for a message.
template <typename Code>
std::string Words(Code code) {
  return std::string(Meaning(code));
}

// Hex bytes from words such as "FD FA 00", "fdfa00" or "0xFD,0xFA"; throws Failure.
std::vector<std::uint8_t> ParseHexBytes(const std::vector<std::string>& words);

// Opens the device for a subcommand that talks to it; throws Failure.
void Connect(Tool& tool);

// Why the device cannot be used, found out from its backend (which case:
// none attached, more than one, or the open failed; the system's reason;
// what to do), after context: "the device cannot be opened", for instance.
Failure DeviceFailure(Tool& tool, const std::string& context);

// A bash completion script for the subcommands and options of app.
std::string BashCompletion(const CLI::App& app);
// The manual page of app, in roff.
std::string ManPage(const CLI::App& app);

}  // namespace retaillink::tool

// The subcommands, one registration function per family.
#pragma once

#include <CLI/CLI.hpp>

#include "tool.hpp"

namespace retaillink::tool {

void RegisterLinkCommands(CLI::App& app, Tool& tool);   // connect, close, send, upload
void RegisterTraceCommand(CLI::App& app, Tool& tool);   // trace
void RegisterInspectCommand(CLI::App& app, Tool& tool); // inspect
void RegisterCheckCommand(CLI::App& app, Tool& tool);   // check
void RegisterListenCommand(CLI::App& app, Tool& tool);  // listen
void RegisterImportCommand(CLI::App& app, Tool& tool);  // import
void RegisterAnswerCommand(CLI::App& app, Tool& tool);  // answer

// The words of a result code, from its family's table, for a message.
template <typename Code>
std::string Words(Code code) {
  return std::string(Meaning(code));
}

// Hex bytes from words such as "FD FA 00" or "fdfa00"; throws Failure.
std::vector<std::uint8_t> ParseHexBytes(const std::vector<std::string>& words);

// Opens the device for a subcommand that talks to it; throws Failure.
void Connect(Tool& tool);

}  // namespace retaillink::tool

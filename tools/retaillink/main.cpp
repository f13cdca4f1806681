// retaillink: the library's functions for people and scripts.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "commands.hpp"

#ifndef RETAILLINK_VERSION
#define RETAILLINK_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  using namespace retaillink::tool;
  CLI::App app{"retaillink: exchange data with the retail device over USB HID"};
  app.set_version_flag("--version", std::string("retaillink ") + RETAILLINK_VERSION);
  app.require_subcommand(1);
  app.failure_message(CLI::FailureMessage::help);

  Tool tool;
  app.add_option_function<std::string>(
         "--device",
         [&tool](const std::string& v) {
           tool.device = v;
           tool.deviceGiven = true;
         },
         "hid or virtual:DIR (overrides RETAILLINK_DEVICE)")
      ->type_name("hid|virtual:DIR");
  app.add_option_function<std::string>(
         "--trace",
         [&tool](const std::string& v) {
           tool.trace = v;
           tool.traceGiven = true;
         },
         "append every link event to FILE (overrides RETAILLINK_TRACE)")
      ->type_name("FILE");

  RegisterLinkCommands(app, tool);
  RegisterImportCommand(app, tool);
  RegisterTraceCommand(app, tool);
  RegisterInspectCommand(app, tool);
  RegisterCheckCommand(app, tool);
  RegisterListenCommand(app, tool);
  RegisterAnswerCommand(app, tool);

  int exitCode = 0;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    exitCode = app.exit(e);
  } catch (const Failure& f) {
    tool.Progress().End();
    std::fprintf(stderr, "retaillink: %s\n", f.message.c_str());
    exitCode = f.exitCode;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "retaillink: %s\n", e.what());
    exitCode = 1;
  }
  tool.Flush();
  return exitCode;
}

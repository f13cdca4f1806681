// retaillink: the library's functions for people and scripts.
#include <fcntl.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>

#include "cli_errors.hpp"
#include "commands.hpp"
#include "retaillink_host.h"

namespace retaillink::tool {
namespace {

constexpr const char* kOutOfMemoryHint =
    "the system, or a limit on this process (ulimit -v), gave the tool no more memory";

// Subcommands whose standard output only reports what was done: -q
// silences it. The others print what they exist to print.
bool OnlyReports(const std::string& subcommand) {
  static const std::set<std::string> kReporting{"connect", "close",  "send",
                                                "upload",  "import", "feed"};
  return kReporting.count(subcommand) > 0;
}

void AddGlobalOptions(CLI::App& app, Tool& tool) {
  app.add_option_function<std::string>(
         "--device",
         [&tool](const std::string& v) {
           tool.device = v;
           tool.deviceGiven = true;
         },
         "hid or virtual:DIR (overrides RETAILLINK_DEVICE)")
      ->type_name("hid|virtual:DIR")
      ->check(CLI::Validator(
          [](std::string& v) -> std::string {
            const auto problem = DeviceValueProblem(v);
            return problem ? *problem : std::string();
          },
          ""));
  app.add_option_function<std::string>(
         "--trace",
         [&tool](const std::string& v) {
           tool.trace = v;
           tool.traceGiven = true;
         },
         "append every link event to FILE (overrides RETAILLINK_TRACE)")
      ->type_name("FILE");
  app.add_flag("-q,--quiet", tool.quiet,
               "no progress bar, and no report of what was done on standard "
               "output; errors and warnings still go to standard error");
  app.add_flag("-v,--verbose", tool.verbose,
               "say on standard error which device and trace file are used");
}

// hintPrefix starts each line of the hint ("hint: " for what to do; the
// usage line stands as it is).
void PrintError(const std::string& subcommand, const std::string& message, const std::string& hint,
                const char* hintPrefix = "hint: ") {
  // A failure whose result the subcommand printed already (check) says
  // nothing more.
  if (message.empty() && hint.empty()) return;
  // Messages that name their subcommand already keep their own start.
  const std::string first = subcommand.substr(0, subcommand.find(' '));
  const bool named = !first.empty() && message.compare(0, first.size(), first) == 0 &&
                     (message.size() == first.size() || message[first.size()] == ':' ||
                      message[first.size()] == ' ');
  if (subcommand.empty() || named) {
    std::fprintf(stderr, "retaillink: %s\n", message.c_str());
  } else {
    std::fprintf(stderr, "retaillink: %s: %s\n", subcommand.c_str(), message.c_str());
  }
  std::size_t start = 0;
  while (start < hint.size()) {
    const std::size_t end = std::min(hint.find('\n', start), hint.size());
    std::fprintf(stderr, "%s%s\n", hintPrefix, hint.substr(start, end - start).c_str());
    start = end + 1;
  }
}

}  // namespace
}  // namespace retaillink::tool

namespace {

int Run(int argc, char** argv) {
  using namespace retaillink::tool;
  CLI::App app{"retaillink: exchange data with the retail device over USB HID", "retaillink"};
  // The library's version: the tool, its libraries and packages carry one.
  app.set_version_flag("--version", std::string("retaillink ") + rl_version());
  app.set_help_all_flag("--help-all", "Print the help of every subcommand and exit");
  app.require_subcommand(1);
  // Global options may also follow the subcommand: connect --device virtual:D.
  app.fallthrough();
  // Every subcommand's help ends with the table of exit codes.
  app.footer(kExitCodeHelp);

  Tool tool;
  AddGlobalOptions(app, tool);

  RegisterLinkCommands(app, tool);
  RegisterImportCommand(app, tool);
  RegisterTraceCommand(app, tool);
  RegisterInspectCommand(app, tool);
  RegisterCheckCommand(app, tool);
  RegisterListenCommand(app, tool);
  RegisterAnswerCommand(app, tool);
  RegisterDevicesCommand(app, tool);
  RegisterFeedCommand(app, tool);
  RegisterReplayCommand(app, tool);
  app.footer(std::string("The options above may be given before or after the subcommand.\n\n") +
             kExitCodeHelp);

  // The build makes the bash completion and the manual page from the
  // subcommands themselves.
  if (argc == 2 && std::strcmp(argv[1], "--bash-completion") == 0) {
    std::fputs(BashCompletion(app).c_str(), stdout);
    return kExitSuccess;
  }
  if (argc == 2 && std::strcmp(argv[1], "--man-page") == 0) {
    std::fputs(ManPage(app).c_str(), stdout);
    return kExitSuccess;
  }

  // Runs after every option is read, before the subcommand does its work.
  app.parse_complete_callback([&app, &tool] {
    if (tool.quiet && tool.verbose) throw Failure{"-q and -v cannot be given together", kExitUsage};
    if (!tool.quiet) return;
    tool.Progress().SetEnabled(false);
    if (OnlyReports(SubcommandPath(app).substr(0, SubcommandPath(app).find(' ')))) {
      // Standard output goes to /dev/null; the stream itself stays usable.
      std::fflush(stdout);
      const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
      }
    }
  });

  int exitCode = kExitSuccess;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {
      exitCode = app.exit(e);  // --help, --help-all, --version
    } else {
      const UsageError usage = DescribeParseError(app, e);
      PrintError(SubcommandPath(app), usage.message, usage.hint, "");
      exitCode = kExitUsage;
    }
  } catch (const Failure& f) {
    tool.Progress().End();
    PrintError(SubcommandPath(app), f.message, f.hint);
    exitCode = f.exitCode;
  } catch (const std::bad_alloc&) {
    tool.Progress().End();
    PrintError(SubcommandPath(app), "out of memory", kOutOfMemoryHint);
    exitCode = kExitFailed;
  } catch (const std::exception& e) {
    tool.Progress().End();
    PrintError(SubcommandPath(app), e.what(), "");
    exitCode = kExitFailed;
  }
  tool.Flush();
  if (std::fflush(stdout) != 0 && exitCode == kExitSuccess) {
    // A report that could not be written is no success (a full disk, a closed pipe).
    std::fprintf(stderr, "retaillink: standard output could not be written\n");
    exitCode = kExitFailed;
  }
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  // What the subcommands raise is reported by Run; only a failure to build
  // the command line itself (memory) or to report an error ends here.
  try {
    return Run(argc, argv);
  } catch (...) {
    std::fputs("retaillink: out of memory\n", stderr);
    return retaillink::tool::kExitFailed;
  }
}

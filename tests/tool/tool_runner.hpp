// Runs the command-line tool as a process, as a user or a script does.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace retaillink::testing {

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// args are passed through the shell, each quoted.
template <typename Args>
ToolRun RunToolArgs(const TempDir& dir, const Args& args) {
  std::string command = ShellQuote(RETAILLINK_TOOL_PATH);
  for (const auto& a : args) command += " " + ShellQuote(a);
  const std::string errFile = dir.File(".stderr");
  command += " 2>" + ShellQuote(errFile) + " </dev/null";
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) run.out.append(buf.data(), n);
  const int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ReadText(errFile);
  return run;
}

inline ToolRun RunTool(const TempDir& dir, std::initializer_list<std::string> args) {
  return RunToolArgs(dir, args);
}

}  // namespace retaillink::testing

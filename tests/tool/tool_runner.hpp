// Runs the command-line tool as a process, as a user or a script does.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdint>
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

// args are passed through the shell, each quoted; prefix, when given, is
// the start of the command line ("timeout 20", say).
template <typename Args>
ToolRun RunToolArgs(const TempDir& dir, const Args& args, const std::string& prefix = "") {
  std::string command = prefix + (prefix.empty() ? "" : " ") + ShellQuote(RETAILLINK_TOOL_PATH);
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

// A transaction record of layout 1 as the device sends it, one line of the
// virtual device's input in hex: report id 1, length byte `length`, kind 7,
// number 5, record number 42, the date 2026-12-22 15:30:00, values 1 and 2 in
// hundredths, and texts 1 to 5 back to back.
inline std::string TransactionReportHex(std::uint8_t length,
                                        const std::array<std::string, 5>& texts,
                                        std::int32_t value1 = 0, std::int32_t value2 = 0) {
  std::vector<std::uint8_t> b(61, 0);
  b[0] = 1, b[1] = length, b[2] = 0x10, b[3] = 7;
  const std::size_t body = 4;
  b[body] = 0x05;
  for (std::size_t t = 0; t < texts.size(); ++t)
    b[body + 1 + t] = static_cast<std::uint8_t>(texts[t].size());
  b[body + 8] = 42;
  const std::uint8_t date[] = {0x26, 0x12, 0x22, 0x15, 0x30, 0x00};
  std::copy(std::begin(date), std::end(date), b.begin() + body + 9);
  std::size_t at = body + 15;
  for (const std::int32_t v : {value1, value2}) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int shift = 24; shift >= 0; shift -= 8) b[at++] = static_cast<std::uint8_t>(u >> shift);
  }
  for (const std::string& t : texts) {
    std::copy(t.begin(), t.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    at += t.size();
  }
  std::string hex;
  char buf[3];
  for (const std::uint8_t x : b) {
    std::snprintf(buf, sizeof buf, "%02x", x);
    hex += buf;
  }
  return hex + "\n";
}

// The lines of a tool's output, without their line feeds.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace retaillink::testing

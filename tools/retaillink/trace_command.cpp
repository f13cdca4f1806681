// trace FILE: a link trace, readably. Command reports show their code's name
// and length, data reports are summed up per transfer, input reports show
// their record bytes, and the sleeps are added up. The file is read line
// by line through a buffer of a fixed size, so a trace of any length costs
// the same memory, and a line longer than any trace line is refused when
// it is found.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "commands.hpp"
#include "input_file.hpp"
#include "platform/seams/hid_device.hpp"

namespace retaillink::tool {
namespace {

// What is wrong with a line of the trace.
struct Malformed {
  std::string what;
};

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of a report: two hex digits a byte, no blanks; column is where
// they begin in the line, counted from 1.
std::vector<std::uint8_t> FromHex(const std::string& hex, const char* what, std::size_t column) {
  if (hex.empty()) throw Malformed{std::string(what) + " without its bytes"};
  if (hex.size() % 2)
    throw Malformed{std::string(what) + " with an odd number of hex digits (" +
                    std::to_string(hex.size()) + ")"};
  std::vector<std::uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = DigitValue(hex[i]), low = DigitValue(hex[i + 1]);
    if (high < 0 || low < 0)
      throw Malformed{std::string(what) + " with a character that is no hex digit at column " +
                      std::to_string(column + i + (high < 0 ? 0 : 1))};
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

// A decimal number from 0 to max, digits only.
unsigned long Number(const std::string& text, unsigned long max, const char* what) {
  const Malformed wrong{std::string(what) + " must be a whole number from 0 to " +
                        std::to_string(max)};
  if (text.empty() || text.size() > 10) throw wrong;
  unsigned long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw wrong;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value > max) throw wrong;
  return value;
}

std::string CodeName(std::uint8_t code) {
  switch (code) {
    case 1: return "goods file";
    case 2: return "fire file";
    case 3: return "goods upload";
    case 4: return "index file";
    case 5: return "lot file";
    case 6: return "bill data";
    case 7: return "machine data";
    case 8: return "company data";
    case 9: return "bill block file";
    default: return "code " + std::to_string(code);
  }
}

std::string Hex(const std::uint8_t* p, std::size_t n) {
  std::string s;
  char buf[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", p[i]);
    s += buf;
  }
  return s;
}

// Groups the lines: a command report repeated back to back is one group, a
// run of data reports is one transfer, and every sleep belongs to the group
// before it.
class TraceSummary {
 public:
  void Line(const std::string& line) {
    if (line.rfind("sleep ", 0) == 0) {
      const unsigned long ms = Number(line.substr(6), 4294967295ul, "the milliseconds of a sleep");
      sleepTotal_ += ms;
      ++sleeps_;
      groupSleep_ += ms;
      return;
    }
    // A report the device took (out) or did not take (out fail).
    const bool refused = line.rfind("out fail ", 0) == 0;
    if (refused || line.rfind("out ", 0) == 0) {
      const std::size_t at = refused ? 9 : 4;
      const auto report = FromHex(line.substr(at), "an output report", at + 1);
      if (report.size() != platform::kReportSize)
        throw Malformed{"an output report of " + std::to_string(report.size()) +
                        " bytes: every output report is " + std::to_string(platform::kReportSize)};
      return refused ? NotTaken(report) : Out(report);
    }
    if (line.rfind("in ", 0) == 0) {
      if (line == "in fail") return Single("input report: read failed");
      const auto bytes = FromHex(line.substr(3), "an input report", 4);
      if (bytes.size() < platform::kMinInputReportLength ||
          bytes.size() > platform::kMaxInputReportLength)
        throw Malformed{"an input report of " + std::to_string(bytes.size()) +
                        " bytes: input reports are " +
                        std::to_string(platform::kMinInputReportLength) + " to " +
                        std::to_string(platform::kMaxInputReportLength) + " bytes"};
      const std::size_t n =
          bytes.size() > 1 ? std::min<std::size_t>(bytes[1], bytes.size() - 2) : 0;
      Single("input report id " + std::to_string(bytes.empty() ? 0 : bytes[0]) + ", " +
             std::to_string(bytes.size() > 1 ? bytes[1] : 0) + " bytes: " +
             Hex(bytes.data() + 2, std::min<std::size_t>(n, 16)) + (n > 16 ? " ..." : ""));
      afterInput_ = true;
      return;
    }
    if (line.rfind("count ", 0) == 0) {
      Number(line.substr(6), 4294967295ul, "a device count");
      return Single("device count: " + line.substr(6));
    }
    if (line.rfind("open ", 0) == 0) {
      Number(line.substr(5), 255, "the status of an open");
      return Single("open: status " + line.substr(5) +
                    (line == "open 0" ? " (opened)" : " (failed)"));
    }
    if (line.rfind("close ", 0) == 0) {
      Number(line.substr(6), 255, "the status of a close");
      return Single("close: status " + line.substr(6) +
                    (line == "close 0" ? " (closed)" : " (was not open)"));
    }
    if (line == "pump") return Single("message pump");
    throw Malformed{"no event of a link trace (count, open, close, out, in, sleep, pump)"};
  }

  // Checks the lines without printing anything.
  void Quiet() { print_ = false; }

  void Finish() {
    EndGroup();
    if (print_) std::printf("%lu sleeps, %lu ms in all\n", sleeps_, sleepTotal_);
  }

 private:
  enum class Kind { kNone, kSingle, kCommand, kData };

  // Lines repeated back to back (failed reads while polling) are counted.
  void Single(const std::string& text) {
    if (kind_ == Kind::kSingle && text == text_ && groupSleep_ == 0) {
      ++count_;
      return;
    }
    EndGroup();
    kind_ = Kind::kSingle;
    text_ = text;
    count_ = 1;
  }

  void Out(const std::vector<std::uint8_t>& r) {
    if (r[0] == 4) {
      const unsigned long length = static_cast<unsigned long>(r[2]) << 24 |
                                   static_cast<unsigned long>(r[3]) << 16 |
                                   static_cast<unsigned long>(r[4]) << 8 | r[5];
      const std::string text =
          "command report: " + CodeName(r[1]) + ", length " + std::to_string(length);
      if (kind_ == Kind::kCommand && text == text_) {
        ++count_;
        return;
      }
      EndGroup();
      kind_ = Kind::kCommand;
      text_ = text;
      count_ = 1;
      return;
    }
    if (r[0] == 2) {
      // A data report carries 1 to 59 bytes; its count byte says how many.
      if (r[1] == 0 || r[1] > platform::kMaxPayload)
        throw Malformed{"a data report whose count byte is " + std::to_string(r[1]) +
                        ": a data report carries 1 to " + std::to_string(platform::kMaxPayload) +
                        " bytes"};
      const std::size_t n = r[1];
      if (afterInput_ && n == 4) {
        afterInput_ = false;
        return Single("acknowledgement: " + Hex(r.data() + 2, 4));
      }
      if (kind_ != Kind::kData) {
        EndGroup();
        kind_ = Kind::kData;
        first_.assign(r.begin() + 2, r.begin() + 2 + static_cast<long>(n));
      }
      ++count_;
      bytes_ += n;
      return;
    }
    Single("output report id " + std::to_string(r[0]));
  }

  // A report the device did not take ended the function that sent it.
  void NotTaken(const std::vector<std::uint8_t>& r) {
    std::string what = "output report";
    if (r[0] == 4) {
      const unsigned long length = static_cast<unsigned long>(r[2]) << 24 |
                                   static_cast<unsigned long>(r[3]) << 16 |
                                   static_cast<unsigned long>(r[4]) << 8 | r[5];
      what = "command report: " + CodeName(r[1]) + ", length " + std::to_string(length);
    } else if (r[0] == 2) {
      if (r[1] == 0 || r[1] > platform::kMaxPayload)
        throw Malformed{"a data report whose count byte is " + std::to_string(r[1]) +
                        ": a data report carries 1 to " + std::to_string(platform::kMaxPayload) +
                        " bytes"};
      what = "data report of " + std::to_string(r[1]) + " bytes";
    }
    Single("not taken by the device: " + what);
  }

  void EndGroup() {
    std::string text;
    switch (kind_) {
      case Kind::kNone: return;
      case Kind::kSingle:
      case Kind::kCommand:
        text = text_ + (count_ > 1 ? " (x" + std::to_string(count_) + ")" : "");
        break;
      case Kind::kData:
        text = count_ == 1 && bytes_ <= 8 ? "data report: " + Hex(first_.data(), first_.size())
                                          : "data: " + std::to_string(count_) + " reports, " +
                                                std::to_string(bytes_) + " bytes";
        break;
    }
    if (groupSleep_) text += ", then " + std::to_string(groupSleep_) + " ms of sleep";
    if (print_) std::printf("%s\n", text.c_str());
    kind_ = Kind::kNone;
    count_ = 0;
    bytes_ = 0;
    groupSleep_ = 0;
    afterInput_ = false;
  }

  Kind kind_ = Kind::kNone;
  std::string text_;
  unsigned long count_ = 0, bytes_ = 0, groupSleep_ = 0;
  std::vector<std::uint8_t> first_;
  bool afterInput_ = false;
  unsigned long sleepTotal_ = 0, sleeps_ = 0;
  bool print_ = true;
};

// The line as a message shows it: printable ASCII, cut.
std::string Shown(const std::string& line) {
  std::string shown;
  for (char c : line.substr(0, 60)) shown += c >= 0x20 && c < 0x7F ? c : '?';
  return "'" + shown + (line.size() > 60 ? "...'" : "'");
}

// A trace is lines of printable ASCII; a byte outside it means the file is
// something else, and none of it is shown.
std::optional<std::size_t> BinaryByte(const std::string& line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if ((c < 0x20 && c != '\t') || c >= 0x7F) return i;
  }
  return std::nullopt;
}

// The longest line a trace holds: every event's line fits the trace's
// buffer of 4096 bytes.
constexpr std::size_t kLongestLine = 4096;

// The lines of a file, read through one buffer. A line longer than
// kLongestLine is given cut there, as too long.
class LineReader {
 public:
  explicit LineReader(const InputFile& file) : file_(file), buffer_(1 << 16) {}

  // The next line without its line feed; false at the end of the file.
  bool Next(std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    while (true) {
      if (at_ == held_.size()) {
        held_ = file_.ReadAt(offset_, buffer_);
        offset_ += held_.size();
        at_ = 0;
        if (held_.empty()) return !line.empty();
      }
      const std::uint8_t* begin = held_.data() + at_;
      const std::size_t left = held_.size() - at_;
      const auto* end = static_cast<const std::uint8_t*>(std::memchr(begin, '\n', left));
      const std::size_t n = end ? static_cast<std::size_t>(end - begin) : left;
      const std::size_t room = kLongestLine + 1 - line.size();
      line.append(reinterpret_cast<const char*>(begin), std::min(n, room));
      at_ += end ? n + 1 : n;
      if (line.size() > kLongestLine) {
        line.resize(kLongestLine);
        tooLong = true;
        return true;
      }
      if (end) return true;
    }
  }

 private:
  const InputFile& file_;
  std::vector<std::uint8_t> buffer_;
  std::span<const std::uint8_t> held_;
  std::size_t at_ = 0;
  std::uint64_t offset_ = 0;
};

// Reads the whole trace into summary; throws Failure at the first line that
// is not a trace line.
void Summarise(const InputFile& file, TraceSummary& summary) {
  const std::string& path = file.Path();
  LineReader lines(file);
  std::size_t number = 0;
  std::string line;
  bool tooLong = false;
  while (lines.Next(line, tooLong)) {
    ++number;
    if (!tooLong && !line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = "trace: " + path + " line " + std::to_string(number);
    if (const auto at = BinaryByte(line)) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02x", static_cast<unsigned char>(line[*at]));
      throw Failure{"trace: " + path + " is not a link trace: line " + std::to_string(number) +
                        " holds the byte " + byte + " at column " + std::to_string(*at + 1) +
                        " (binary data is not shown)",
                    kExitBadData};
    }
    if (tooLong) {
      throw Failure{where + ": " + Shown(line) + ": longer than any line of a link trace (" +
                        std::to_string(kLongestLine) + " bytes at most)",
                    kExitBadData};
    }
    if (line.empty()) continue;
    try {
      summary.Line(line);
    } catch (const Malformed& m) {
      throw Failure{where + ": " + Shown(line) + ": " + m.what, kExitBadData};
    }
  }
}

}  // namespace

void RegisterTraceCommand(CLI::App& app, Tool&) {
  auto file = std::make_shared<std::string>();
  auto* cmd = app.add_subcommand("trace", "Print a link trace readably");
  cmd->footer(
      std::string("trace checks every line before it prints anything and exits with 4 at the "
                  "first that is no trace line (a report of a length the link never traces "
                  "among them), naming its number. FILE must be a regular file: a FIFO, a "
                  "device or a directory is refused at once (exit 4).\n\n") +
      kExitCodeHelp);
  cmd->add_option("FILE", *file, "trace file")->required()->check(ExistingInput());
  cmd->callback([file] {
    const InputFile trace = InputFile::Open(*file);
    // Every line is checked before anything is printed: a file that is no
    // trace prints nothing but the error.
    TraceSummary check;
    check.Quiet();
    Summarise(trace, check);
    TraceSummary summary;
    Summarise(trace, summary);
    summary.Finish();
  });
}

}  // namespace retaillink::tool

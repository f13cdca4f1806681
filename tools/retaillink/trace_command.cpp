// trace FILE: a link trace, readably. Command reports show their code's name
// and length, data reports are summed up per transfer, input reports show
// their record bytes, and the sleeps are added up.
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "commands.hpp"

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
    if (line.rfind("out fail ", 0) == 0)
      return NotTaken(FromHex(line.substr(9), "an output report", 10));
    if (line.rfind("out ", 0) == 0) return Out(FromHex(line.substr(4), "an output report", 5));
    if (line.rfind("in ", 0) == 0) {
      if (line == "in fail") return Single("input report: read failed");
      const auto bytes = FromHex(line.substr(3), "an input report", 4);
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
    if (r.size() < 6) return Single("output report (short)");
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
      const std::size_t n = std::min<std::size_t>(r[1], r.size() - 2);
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
    if (r.size() >= 6 && r[0] == 4) {
      const unsigned long length = static_cast<unsigned long>(r[2]) << 24 |
                                   static_cast<unsigned long>(r[3]) << 16 |
                                   static_cast<unsigned long>(r[4]) << 8 | r[5];
      what = "command report: " + CodeName(r[1]) + ", length " + std::to_string(length);
    } else if (r.size() >= 2 && r[0] == 2) {
      what =
          "data report of " + std::to_string(std::min<std::size_t>(r[1], r.size() - 2)) + " bytes";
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

// Reads the whole trace into summary; throws Failure at the first line that
// is not a trace line.
void Summarise(const std::string& file, TraceSummary& summary) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Failure{"trace: cannot read " + file, kExitFailed};
  std::size_t number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = "trace: " + file + " line " + std::to_string(number);
    if (const auto at = BinaryByte(line)) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02x", static_cast<unsigned char>(line[*at]));
      throw Failure{"trace: " + file + " is not a link trace: line " + std::to_string(number) +
                        " holds the byte " + byte + " at column " + std::to_string(*at + 1) +
                        " (binary data is not shown)",
                    kExitBadData};
    }
    if (line.empty()) continue;
    try {
      summary.Line(line);
    } catch (const Malformed& m) {
      throw Failure{where + ": " + Shown(line) + ": " + m.what, kExitBadData};
    }
  }
  if (in.bad()) throw Failure{"trace: cannot read " + file, kExitFailed};
}

}  // namespace

void RegisterTraceCommand(CLI::App& app, Tool&) {
  auto file = std::make_shared<std::string>();
  auto* cmd = app.add_subcommand("trace", "Print a link trace readably");
  cmd->add_option("FILE", *file, "trace file")->required()->check(CLI::ExistingFile);
  cmd->callback([file] {
    // Every line is checked before anything is printed: a file that is no
    // trace prints nothing but the error.
    TraceSummary check;
    check.Quiet();
    Summarise(*file, check);
    TraceSummary summary;
    Summarise(*file, summary);
    summary.Finish();
  });
}

}  // namespace retaillink::tool

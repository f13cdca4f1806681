// trace FILE: a link trace, readably. Command reports show their code's name
// and length, data reports are summed up per transfer, input reports show
// their record bytes, and the sleeps are added up.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "commands.hpp"

namespace retaillink::tool {
namespace {

std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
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
      const unsigned long ms = std::stoul(line.substr(6));
      sleepTotal_ += ms;
      ++sleeps_;
      groupSleep_ += ms;
      return;
    }
    if (line.rfind("out ", 0) == 0) return Out(FromHex(line.substr(4)));
    if (line.rfind("in ", 0) == 0) {
      if (line == "in fail") return Single("input report: read failed");
      const auto bytes = FromHex(line.substr(3));
      const std::size_t n =
          bytes.size() > 1 ? std::min<std::size_t>(bytes[1], bytes.size() - 2) : 0;
      Single("input report id " + std::to_string(bytes.empty() ? 0 : bytes[0]) + ", " +
             std::to_string(bytes.size() > 1 ? bytes[1] : 0) + " bytes: " +
             Hex(bytes.data() + 2, std::min<std::size_t>(n, 16)) + (n > 16 ? " ..." : ""));
      afterInput_ = true;
      return;
    }
    if (line.rfind("count ", 0) == 0) return Single("device count: " + line.substr(6));
    if (line.rfind("open ", 0) == 0)
      return Single("open: status " + line.substr(5) + (line == "open 0" ? " (opened)" : " (failed)"));
    if (line.rfind("close ", 0) == 0)
      return Single("close: status " + line.substr(6) +
                    (line == "close 0" ? " (closed)" : " (was not open)"));
    if (line == "pump") return Single("message pump");
    Single("unrecognised line: " + line);
  }

  void Finish() {
    EndGroup();
    std::printf("%lu sleeps, %lu ms in all\n", sleeps_, sleepTotal_);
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

  void EndGroup() {
    std::string text;
    switch (kind_) {
      case Kind::kNone: return;
      case Kind::kSingle:
      case Kind::kCommand:
        text = text_ + (count_ > 1 ? " (x" + std::to_string(count_) + ")" : "");
        break;
      case Kind::kData:
        text = count_ == 1 && bytes_ <= 8
                   ? "data report: " + Hex(first_.data(), first_.size())
                   : "data: " + std::to_string(count_) + " reports, " + std::to_string(bytes_) +
                         " bytes";
        break;
    }
    if (groupSleep_) text += ", then " + std::to_string(groupSleep_) + " ms of sleep";
    std::printf("%s\n", text.c_str());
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
};

}  // namespace

void RegisterTraceCommand(CLI::App& app, Tool&) {
  auto file = std::make_shared<std::string>();
  auto* cmd = app.add_subcommand("trace", "Print a link trace readably");
  cmd->add_option("FILE", *file, "trace file")->required()->check(CLI::ExistingFile);
  cmd->callback([file] {
    std::ifstream in(*file);
    if (!in) throw Failure{"trace: cannot read " + *file};
    TraceSummary summary;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) summary.Line(line);
    }
    summary.Finish();
  });
}

}  // namespace retaillink::tool

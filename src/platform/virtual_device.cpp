#include "platform/virtual_device.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace retaillink::platform {
namespace {

bool ReadWholeFile(const std::string& path, std::string& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
  std::fclose(f);
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& content) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  return std::fclose(f) == 0 && ok;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hex bytes with optional blanks between them; false for anything else.
bool ParseHexLine(const std::string& line, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  int high = -1;
  for (char c : line) {
    if (c == ' ' || c == '\t') {
      if (high >= 0) return false;  // a blank splits a byte
      continue;
    }
    const int v = HexValue(c);
    if (v < 0) return false;
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return high < 0;
}

std::string Trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

}  // namespace

VirtualDevice::VirtualDevice(std::string folder) : folder_(std::move(folder)) {}

std::string VirtualDevice::FilePath(const char* name) const { return folder_ + "/" + name; }

long VirtualDevice::ReadNumber(const char* name, long fallback) const {
  std::string text;
  if (!ReadWholeFile(FilePath(name), text)) return fallback;
  text = Trimmed(text);
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return fallback;
  return value;
}

std::uint32_t VirtualDevice::GetNumHidDevices(std::uint16_t, std::uint16_t) {
  const long n = ReadNumber("attached", 1);
  return n < 0 ? 0 : static_cast<std::uint32_t>(n);
}

std::uint8_t VirtualDevice::Open(std::uint32_t, std::uint16_t, std::uint16_t, std::uint16_t) {
  const auto status = static_cast<std::uint8_t>(ReadNumber("open-status", 0));
  if (status == kHidSuccess) open_ = true;
  return status;
}

std::uint8_t VirtualDevice::Close() {
  if (!open_) return kHidFailure;
  open_ = false;
  return kHidSuccess;
}

std::uint16_t VirtualDevice::GetInputReportBufferLength() {
  const long n = ReadNumber("input-length", kMinInputReportLength);
  return static_cast<std::uint16_t>(
      std::clamp<long>(n, kMinInputReportLength, kMaxInputReportLength));
}

bool VirtualDevice::TakeInputLine(std::string& line) {
  const std::string path = FilePath("input");
  std::string content;
  if (!ReadWholeFile(path, content) || content.empty()) return false;
  const auto end = content.find('\n');
  line = content.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  WriteWholeFile(path, end == std::string::npos ? std::string() : content.substr(end + 1));
  return true;
}

std::uint8_t VirtualDevice::GetInputReport_Interrupt(std::uint8_t* buffer,
                                                     std::uint32_t bufferSize,
                                                     std::uint16_t, std::uint32_t* bytesReturned) {
  if (bytesReturned) *bytesReturned = 0;
  if (!open_) return kHidFailure;
  std::string line;
  if (!TakeInputLine(line)) return kHidFailure;
  const std::string trimmed = Trimmed(line);
  std::vector<std::uint8_t> bytes;
  if (trimmed == "fail" || !ParseHexLine(trimmed, bytes)) return kHidFailure;
  const std::uint32_t length = std::min<std::uint32_t>(GetInputReportBufferLength(), bufferSize);
  bytes.resize(length, 0);  // zero-padded, or cut to the report length
  std::memcpy(buffer, bytes.data(), length);
  if (bytesReturned) *bytesReturned = length;
  return kHidSuccess;
}

std::uint8_t VirtualDevice::SetOutputReport_Interrupt(const std::uint8_t* buffer,
                                                      std::uint32_t length) {
  // A closed device is reached by nothing.
  if (!open_ || length < kReportSize) return kHidFailure;
  if (buffer[0] == kCommandReportId) {
    OnCommandReport(buffer);
  } else if (buffer[0] == kDataReportId) {
    OnDataReport(buffer);
  }
  return kHidSuccess;
}

void VirtualDevice::OnCommandReport(const std::uint8_t* report) {
  const bool repeat = collecting_ && collected_ == 0 &&
                      std::equal(command_.begin(), command_.end(), report);
  if (repeat) return;
  EndCollection();
  const std::uint32_t length = std::uint32_t{report[2]} << 24 | std::uint32_t{report[3]} << 16 |
                               std::uint32_t{report[4]} << 8 | report[5];
  if (length == 0) return;
  collecting_ = true;
  command_.assign(report, report + kReportSize);
  expected_ = length;
  collected_ = 0;
}

void VirtualDevice::OnDataReport(const std::uint8_t* report) {
  if (!collecting_) return;
  const std::uint32_t n = std::min<std::uint32_t>(
      {report[1], static_cast<std::uint32_t>(kMaxPayload), expected_ - collected_});
  if (n == 0) return;
  if (receivedPath_.empty()) receivedPath_ = NextReceivedName();
  if (std::FILE* f = std::fopen(receivedPath_.c_str(), "ab")) {
    std::fwrite(report + 2, 1, n, f);
    std::fclose(f);
  }
  collected_ += n;
  if (collected_ == expected_) EndCollection();
}

void VirtualDevice::EndCollection() {
  collecting_ = false;
  command_.clear();
  expected_ = collected_ = 0;
  receivedPath_.clear();
}

std::string VirtualDevice::NextReceivedName() {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(folder_) / "received";
  std::error_code ec;
  fs::create_directories(dir, ec);
  int highest = 0;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    int number = 0;
    const auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (err == std::errc() && end == name.data() + 4) highest = std::max(highest, number);
  }
  char name[32];
  std::snprintf(name, sizeof name, "/received/%04d-c%02x.bin", highest + 1,
                static_cast<unsigned>(command_[1]));
  return folder_ + name;
}

}  // namespace retaillink::platform

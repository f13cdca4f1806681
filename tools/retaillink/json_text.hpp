// Small text helpers of the tool: JSON lines, hex, printable texts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace retaillink::tool {

// A JSON string of UTF-8 text; a byte that begins no UTF-8 character is
// given as the four characters \xNN, so the string is always valid.
std::string JsonQuote(const std::string& text);
std::string HexString(std::span<const std::uint8_t> bytes);
// Bytes outside printable ASCII (and tabs) as \xNN.
std::string Printable(const std::string& text);

// Builds one JSON object, field by field.
class JsonLine {
 public:
  JsonLine& Text(const std::string& name, const std::string& value) {
    return Raw(name, JsonQuote(value));
  }
  // A device text: decoded from code page 936 under name, its bytes as hex
  // under name_hex.
  JsonLine& DeviceText(const std::string& name, const std::string& bytes);
  JsonLine& Raw(const std::string& name, const std::string& json) {
    body_ += (body_.empty() ? "" : ",") + JsonQuote(name) + ":" + (json.empty() ? "null" : json);
    return *this;
  }
  JsonLine& Array(const std::string& name, const std::vector<std::string>& jsonValues) {
    std::string list;
    for (const auto& v : jsonValues) list += (list.empty() ? "" : ",") + v;
    return Raw(name, "[" + list + "]");
  }
  std::string Finish() const { return "{" + body_ + "}"; }

 private:
  std::string body_;
};

}  // namespace retaillink::tool

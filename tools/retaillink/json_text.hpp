// Small text helpers of the tool: JSON lines, hex, printable texts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace retaillink::tool {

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

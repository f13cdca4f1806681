// The preparation options of a host import's request, and what the
// preparation found, in the request's enumerations.
#include "host/import_options.hpp"

#include <cstdint>
#include <string>

#include "host/call_watch.hpp"
#include "host/host_device.hpp"

namespace retaillink::host {
namespace {

// Turns the C request of an import into the preparation's options, and the preparation's findings
// back into the C enumerations. OptionsOf goes through the request field by field, and the first
// value out of its range ends the call through Fail, so a bad request yields no options.
// EncodingOf and LineEndsOf go the other way, for the detection in the result. A kind not named
// here counts as a bill, so unknown kinds must be refused beforehand, as Import does with PlanOf.
prepare::ImportKind PreparedKind(int kind) {
  switch (kind) {
    case RL_IMPORT_GOODS: return prepare::ImportKind::kGoods;
    case RL_IMPORT_GOODS_K8: return prepare::ImportKind::kGoodsK8;
    case RL_IMPORT_BASE: return prepare::ImportKind::kBase;
    default: return prepare::ImportKind::kBill;
  }
}

// Does not return, so the default cases that call it need no break. A line_ends of 9 gives "the
// request's line_ends is 9, not one of the rl_line_ends (0 to 5)".
[[noreturn]] void FailOption(const char* field, int value, const char* takes) {
  Fail(RL_BAD_INPUT, std::string("the request's ") + field + " is " + std::to_string(value) +
                         ", not one of " + takes);
}

}  // namespace

prepare::PreparationOptions OptionsOf(const rl_import_request& request) {
  prepare::PreparationOptions o;
  o.kind = PreparedKind(host::EnumValue(request.kind));
  o.header = request.header != 0;
  const int separator = request.separator;
  if (separator != 0) {
    // CR and LF end lines and the double quote encloses fields, so none of them can part columns:
    // 59 (';') and 9 (tab) pass, 13 is refused.
    if (separator < 1 || separator > 127 || separator == '\r' || separator == '\n' ||
        separator == '"')
      Fail(RL_BAD_INPUT,
           "the separator is 0 (found) or a byte from 1 to 127 but CR, LF and the "
           "double quote, not " +
               std::to_string(separator));
    o.separator = static_cast<std::uint8_t>(separator);
  }
  switch (const int v = host::EnumValue(request.line_ends)) {
    // The option keeps its default here; RL_LINE_ENDS_ANY is a choice of its own and sets kAuto.
    case RL_LINE_ENDS_FOUND: break;
    case RL_LINE_ENDS_DEVICE: o.lineEnds = prepare::LineEnds::kDevice; break;
    case RL_LINE_ENDS_ANY: o.lineEnds = prepare::LineEnds::kAuto; break;
    case RL_LINE_ENDS_LF: o.lineEnds = prepare::LineEnds::kLf; break;
    case RL_LINE_ENDS_CRLF: o.lineEnds = prepare::LineEnds::kCrLf; break;
    case RL_LINE_ENDS_CR: o.lineEnds = prepare::LineEnds::kCr; break;
    default: FailOption("line_ends", v, "the rl_line_ends (0 to 5)");
  }
  switch (const int v = host::EnumValue(request.encoding)) {
    case RL_ENCODING_FOUND: break;
    case RL_ENCODING_CP936: o.encoding = prepare::SourceEncoding::kCodePage936; break;
    case RL_ENCODING_UTF8: o.encoding = prepare::SourceEncoding::kUtf8; break;
    case RL_ENCODING_UTF16LE: o.encoding = prepare::SourceEncoding::kUtf16Le; break;
    case RL_ENCODING_UTF16BE: o.encoding = prepare::SourceEncoding::kUtf16Be; break;
    default: FailOption("encoding", v, "the rl_encoding (0 to 4)");
  }
  switch (const int v = host::EnumValue(request.quoting)) {
    case RL_QUOTES_FOUND: break;
    case RL_QUOTES_READ: o.quotes = true; break;
    case RL_QUOTES_AS_DATA: o.quotes = false; break;
    default: FailOption("quoting", v, "the rl_quoting (0 to 2)");
  }
  o.amounts.decimalComma = request.decimal_comma != 0;
  switch (request.thousands) {
    case 0: break;
    case ',':
    case ' ':
    case '\'': o.amounts.thousands = static_cast<char>(request.thousands); break;
    // The mark is told as its number: '.' is reported as 46.
    default: FailOption("thousands mark", request.thousands, "0, ',', ' ' and '\\''");
  }
  // With both, "1,234" could be read as 1.234 or as 1234.
  if (o.amounts.decimalComma && o.amounts.thousands == ',')
    Fail(RL_BAD_INPUT,
         "the thousands mark ',' and decimal_comma cannot be given together: a comma cannot mark "
         "both the decimals and the thousands");
  switch (const int v = host::EnumValue(request.decimals)) {
    case RL_DECIMALS_REFUSE: break;
    case RL_DECIMALS_ROUND: o.amounts.decimals = prepare::ExtraDecimals::kRound; break;
    case RL_DECIMALS_CUT: o.amounts.decimals = prepare::ExtraDecimals::kCut; break;
    default: FailOption("decimals", v, "the rl_decimals (0 to 2)");
  }
  o.cut = request.cut != 0;
  o.skipBlank = request.skip_blank != 0;
  o.allowEmpty = request.allow_empty != 0;
  // Turned round: a zeroed request shows characters.
  o.showCharacters = request.codes_only == 0;
  return o;
}

rl_encoding EncodingOf(prepare::SourceEncoding e) {
  switch (e) {
    case prepare::SourceEncoding::kCodePage936: return RL_ENCODING_CP936;
    case prepare::SourceEncoding::kUtf8: return RL_ENCODING_UTF8;
    case prepare::SourceEncoding::kUtf16Le: return RL_ENCODING_UTF16LE;
    case prepare::SourceEncoding::kUtf16Be: return RL_ENCODING_UTF16BE;
  }
  return RL_ENCODING_CP936;
}

// Undoes the mapping in OptionsOf, so a result can be given back in a request. RL_LINE_ENDS_FOUND
// is never returned; the detection tells that in line_ends_found.
rl_line_ends LineEndsOf(prepare::LineEnds l) {
  switch (l) {
    case prepare::LineEnds::kDevice: return RL_LINE_ENDS_DEVICE;
    case prepare::LineEnds::kAuto: return RL_LINE_ENDS_ANY;
    case prepare::LineEnds::kLf: return RL_LINE_ENDS_LF;
    case prepare::LineEnds::kCrLf: return RL_LINE_ENDS_CRLF;
    case prepare::LineEnds::kCr: return RL_LINE_ENDS_CR;
  }
  return RL_LINE_ENDS_DEVICE;
}

}  // namespace retaillink::host

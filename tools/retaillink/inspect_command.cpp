// inspect DEVICEFILE: a device file, readable, every field named, texts
// decoded from code page 936. Offsets are resolved against the goods file
// beside it: an index record shows the keys of the goods records it points
// at, a lot record its goods key. A file that does not read whole as its
// kind, or does not hold together (its size against its records, the counts
// and sizes in its headers, the references between a goods file and its
// index and lot files), is named with the offset and what is wrong, and
// inspect exits with 4.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "commands.hpp"
#include "device_file_view.hpp"
#include "json_text.hpp"
#include "text_encoding.hpp"

namespace retaillink::tool {
namespace {

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{"inspect: cannot read " + path};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool FileExists(const std::string& path) { return static_cast<bool>(std::ifstream(path)); }

std::string Quoted(const std::string& text, bool json) {
  return json ? JsonQuote(text) : "\"" + Printable(text) + "\"";
}

// A device text for people: in the terminal's character set, or decoded
// into a JSON string.
std::string ShownText(const std::string& bytes, bool json) {
  return json ? JsonQuote(UnicodeText(bytes)) : "\"" + TerminalText(bytes) + "\"";
}

std::string QuotedHex(const std::string& bytes) {
  return "\"" +
         HexString(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())) +
         "\"";
}

const Field* FindField(const RecordView& r, const std::string& name) {
  for (const Field& f : r.fields)
    if (f.name == name) return &f;
  return nullptr;
}

// The goods records beside a file: key by offset and by record number.
struct GoodsLookup {
  std::map<std::uint64_t, std::string> keyAtOffset;
  std::map<std::string, std::string> keyOfNumber;
};

FileView ViewGoods(const std::vector<std::uint8_t>& bytes, DeviceFileKind& kind) {
  kind = GoodsKindOf(bytes);
  return ViewDeviceFile(kind, bytes);
}

GoodsLookup LoadGoods(const std::string& goodsPath) {
  GoodsLookup lookup;
  if (!FileExists(goodsPath)) return lookup;
  DeviceFileKind kind = DeviceFileKind::kGoods;
  const FileView goods = ViewGoods(ReadFile(goodsPath), kind);
  for (const RecordView& r : goods.records) {
    const Field* key = FindField(r, "key");
    lookup.keyAtOffset[r.offset] = key ? key->text : "";
    if (const Field* n = FindField(r, "record_number"))
      lookup.keyOfNumber[n->text] = key ? key->text : "";
  }
  return lookup;
}

// The file of the same import with another letter: goods.txtI beside
// goods.txtG.
std::string Sibling(const std::string& file, char letter) {
  return file.substr(0, file.size() - 1) + letter;
}

// A goods file and the index and lot files beside it point into each
// other: an index file lists goods record offsets, a lot file goods record
// numbers. Whichever of them is inspected, the others that are there are
// checked against it, so that a goods file cut short at a page boundary,
// whose records all read, is found by the offsets and numbers past its end.
std::vector<std::string> CheckAgainstSiblings(const std::string& file, DeviceFileKind kind,
                                              const std::vector<std::uint8_t>& bytes) {
  std::vector<std::string> problems;
  const auto add = [&](std::vector<std::string> more) {
    problems.insert(problems.end(), more.begin(), more.end());
  };
  const bool goodsFile = kind == DeviceFileKind::kGoods || kind == DeviceFileKind::kGoodsK8;
  if (goodsFile) {
    if (const std::string index = Sibling(file, 'I'); FileExists(index))
      add(CheckIndexAgainstGoods(ReadFile(index), index, bytes, kind, file));
    if (const std::string lots = Sibling(file, 'L');
        kind == DeviceFileKind::kGoods && FileExists(lots))
      add(CheckLotsAgainstGoods(ReadFile(lots), lots, bytes, file));
    return problems;
  }
  const std::string goods = Sibling(file, 'G');
  if (!FileExists(goods)) return problems;
  const std::vector<std::uint8_t> goodsBytes = ReadFile(goods);
  if (kind == DeviceFileKind::kIndex || kind == DeviceFileKind::kIndexK8) {
    const DeviceFileKind goodsKind =
        kind == DeviceFileKind::kIndexK8 ? DeviceFileKind::kGoodsK8 : GoodsKindOf(goodsBytes);
    add(CheckIndexAgainstGoods(bytes, file, goodsBytes, goodsKind, goods));
  } else if (kind == DeviceFileKind::kLot) {
    add(CheckLotsAgainstGoods(bytes, file, goodsBytes, goods));
  }
  return problems;
}

void PrintRecord(const RecordView& r, const GoodsLookup& goods, bool json) {
  std::string line;
  std::vector<std::string> offsets;
  std::vector<std::optional<std::string>> keys;  // nothing where no goods record starts
  const auto add = [&](const std::string& name, const std::string& value) {
    if (json) {
      line += (line.size() > 1 ? "," : "") + Quoted(name, true) + ":" + value;
    } else {
      line += (line.empty() ? "" : "  ") + name + "=" + value;
    }
  };
  if (json) line = "{";
  add("type", Quoted(r.type, json));
  add("at", std::to_string(r.offset));
  for (const Field& f : r.fields) {
    if (r.type == "index" && f.name == "offset") {
      offsets.push_back(f.text);
      const auto it = goods.keyAtOffset.find(std::stoull(f.text));
      keys.push_back(it == goods.keyAtOffset.end() ? std::optional<std::string>() : it->second);
      continue;
    }
    add(f.name, f.isNumber ? f.text : ShownText(f.text, json));
    // JSON gives the bytes of every text as well: they are what the device holds.
    if (json && !f.isNumber) add(f.name + "_hex", QuotedHex(f.text));
    if (r.type == "lot" && f.name == "record_number" && !goods.keyOfNumber.empty()) {
      const auto it = goods.keyOfNumber.find(f.text);
      const bool found = it != goods.keyOfNumber.end();
      add("goods_key", ShownText(found ? it->second : "?", json));
      if (json) add("goods_key_hex", found ? QuotedHex(it->second) : "null");
    }
  }
  if (r.type == "index") {
    std::string list, keyList, hexList;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      list += (i ? "," : "") + offsets[i];
      keyList += (i ? "," : "") + ShownText(keys[i].value_or("?"), json);
      hexList += (i ? "," : "") + (keys[i] ? QuotedHex(*keys[i]) : "null");
    }
    add("offsets", json ? "[" + list + "]" : list);
    if (!goods.keyAtOffset.empty()) {
      add("goods_keys", json ? "[" + keyList + "]" : keyList);
      if (json) add("goods_keys_hex", "[" + hexList + "]");
    }
  }
  if (json) line += "}";
  std::printf("%s\n", line.c_str());
}

struct InspectOptions {
  std::string file;
  std::string kind;
  bool json = false;
};

void Inspect(const InspectOptions& o) {
  std::optional<DeviceFileKind> kind;
  if (!o.kind.empty()) {
    kind = KindFromName(o.kind);
    if (!kind) throw Failure{"inspect: unknown kind " + o.kind};
  } else {
    switch (o.file.empty() ? '\0' : o.file.back()) {
      case 'G': kind = DeviceFileKind::kGoods; break;
      case 'I': kind = DeviceFileKind::kIndex; break;
      case 'L': kind = DeviceFileKind::kLot; break;
      case 'D': kind = DeviceFileKind::kBase; break;
      case 'B': kind = DeviceFileKind::kBill; break;
      default:
        throw Failure{"inspect: " + o.file +
                      " does not end in G, I, L, D or B; give its kind with --kind"};
    }
  }
  const std::vector<std::uint8_t> bytes = ReadFile(o.file);
  GoodsLookup goods;
  const std::string sibling = o.file.substr(0, o.file.size() - 1) + "G";
  if (*kind == DeviceFileKind::kIndex || *kind == DeviceFileKind::kIndexK8 ||
      *kind == DeviceFileKind::kLot) {
    goods = LoadGoods(sibling);
  }
  FileView view =
      *kind == DeviceFileKind::kGoods ? ViewGoods(bytes, *kind) : ViewDeviceFile(*kind, bytes);
  if (view.problems.empty()) view.problems = CheckAgainstSiblings(o.file, *kind, bytes);
  if (!o.json) {
    std::printf("%s: %s file, %zu bytes, %zu entries\n", o.file.c_str(), KindName(*kind),
                bytes.size(), view.records.size());
  }
  for (const RecordView& r : view.records) PrintRecord(r, goods, o.json);
  for (const std::string& p : view.problems)
    std::fprintf(stderr, "retaillink: inspect: %s\n", p.c_str());
  if (!view.problems.empty()) {
    throw Failure{"inspect: " + o.file + " is not a well-formed " + KindName(*kind) + " file",
                  kExitBadData};
  }
}

}  // namespace

void RegisterInspectCommand(CLI::App& app, Tool&) {
  auto o = std::make_shared<InspectOptions>();
  auto* cmd = app.add_subcommand("inspect", "Decode a device file written by an import");
  cmd->add_option("DEVICEFILE", o->file, "device file (kind from its last letter)")
      ->required()
      ->check(CLI::ExistingFile);
  cmd->add_option("--kind", o->kind, "goods, goods-k8, index, index-k8, lot, base or bill")
      ->check(CLI::IsMember({"goods", "goods-k8", "index", "index-k8", "lot", "base", "bill"}));
  cmd->add_flag("--json", o->json, "one JSON object per record");
  cmd->callback([o] { Inspect(*o); });
}

}  // namespace retaillink::tool

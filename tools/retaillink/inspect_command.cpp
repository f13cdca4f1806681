// inspect DEVICEFILE: a device file, readable, every field named, texts
// decoded from code page 936. Offsets are resolved against the goods file
// beside it: an index record shows the keys of the goods records it points
// at, a lot record its goods key. A file that does not read whole as its
// kind, or does not hold together (its size against its records, the counts
// and sizes in its headers, the references between a goods file and its
// index and lot files), is named with the offset and what is wrong, and
// inspect exits with 4. Each file is read in windows and each record is
// shown as it is read: a file is read once to check it, and once more to
// show it, so that the header line can give its number of entries.
#include <cstdio>
#include <memory>

#include "commands.hpp"
#include "device_file_view.hpp"
#include "json_text.hpp"
#include "text_encoding.hpp"

namespace retaillink::tool {
namespace {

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

// The keys of the goods records at the offsets of an index record; nothing
// where no goods record begins.
using OffsetKeys = std::vector<std::optional<std::string>>;

OffsetKeys KeysAt(const GoodsTable& goods, const import::IndexRecordView& r) {
  OffsetKeys keys;
  keys.reserve(r.count);
  for (std::size_t i = 0; i < r.count; ++i) keys.push_back(goods.KeyAt(r.Offset(i)));
  return keys;
}

// What the goods file beside a record says of it.
struct GoodsOfRecord {
  // An index record: the key at each of its offsets (none: no goods
  // records to show them from).
  const OffsetKeys* keys = nullptr;
  // A lot record: whether the goods file numbers its records, and the key
  // of the record with the lot's number, if there is one.
  bool numbered = false;
  std::optional<std::string> lotKey;
};

void PrintRecord(const RecordView& r, const GoodsOfRecord& goods, bool json) {
  std::string line;
  std::vector<std::string> offsets;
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
      continue;
    }
    add(f.name, f.isNumber ? f.text : ShownText(f.text, json));
    // JSON gives the bytes of every text as well: they are what the device holds.
    if (json && !f.isNumber) add(f.name + "_hex", QuotedHex(f.text));
    if (r.type == "lot" && f.name == "record_number" && goods.numbered) {
      add("goods_key", ShownText(goods.lotKey.value_or("?"), json));
      if (json) add("goods_key_hex", goods.lotKey ? QuotedHex(*goods.lotKey) : "null");
    }
  }
  if (r.type == "index") {
    std::string list, keyList, hexList;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      list += (i ? "," : "") + offsets[i];
      if (!goods.keys) continue;
      const std::optional<std::string>& key = (*goods.keys)[i];
      keyList += (i ? "," : "") + ShownText(key.value_or("?"), json);
      hexList += (i ? "," : "") + (key ? QuotedHex(*key) : "null");
    }
    add("offsets", json ? "[" + list + "]" : list);
    if (goods.keys) {
      add("goods_keys", json ? "[" + keyList + "]" : keyList);
      if (json) add("goods_keys_hex", "[" + hexList + "]");
    }
  }
  if (json) line += "}";
  std::printf("%s\n", line.c_str());
}

// The file of the same import with another letter: goods.txtI beside
// goods.txtG.
std::string Sibling(const std::string& file, char letter) {
  return file.substr(0, file.size() - 1) + letter;
}

// A file beside the inspected one, when there is one. One that cannot be
// read as a device file (no regular file, no access) is passed over with a
// warning: the inspected file is shown all the same.
std::optional<InputFile> OpenSibling(const std::string& path) {
  try {
    return InputFile::OpenIfPresent(path);
  } catch (const Failure& f) {
    std::fprintf(stderr, "retaillink: inspect: warning: %s: it is not read\n", f.message.c_str());
    return std::nullopt;
  }
}

struct InspectOptions {
  std::string file;
  std::string kind;
  bool json = false;
};

DeviceFileKind KindOf(const InspectOptions& o) {
  if (!o.kind.empty()) {
    if (const std::optional<DeviceFileKind> kind = KindFromName(o.kind)) return *kind;
    throw Failure{"inspect: unknown kind " + o.kind};
  }
  switch (o.file.empty() ? '\0' : o.file.back()) {
    case 'G': return DeviceFileKind::kGoods;
    case 'I': return DeviceFileKind::kIndex;
    case 'L': return DeviceFileKind::kLot;
    case 'D': return DeviceFileKind::kBase;
    case 'B': return DeviceFileKind::kBill;
    default:
      throw Failure{"inspect: " + o.file +
                    " does not end in G, I, L, D or B; give its kind with --kind"};
  }
}

// A goods file and the index and lot files beside it point into each
// other: an index file lists goods record offsets, a lot file goods record
// numbers. Whichever of them is inspected, the others that are there are
// checked against it, so that a goods file cut short at a page boundary,
// whose records all read, is found by the offsets and numbers past its end.
std::vector<std::string> CheckBesideGoods(const GoodsTable& goods, const std::string& file) {
  std::vector<std::string> problems;
  const auto add = [&](std::vector<std::string> more) {
    problems.insert(problems.end(), more.begin(), more.end());
  };
  if (const std::optional<InputFile> index = OpenSibling(Sibling(file, 'I'))) {
    IndexAgainstGoods check(goods, index->Path(), file);
    WalkIndexRecords(*index,
                     [&](const import::IndexRecordView& r) { check.Record(r, KeysAt(goods, r)); });
    add(check.Problems());
  }
  if (goods.Kind() != DeviceFileKind::kGoods) return problems;
  if (const std::optional<InputFile> lots = OpenSibling(Sibling(file, 'L'))) {
    LotsAgainstGoods check(goods, lots->Path(), file);
    WalkLotRecords(*lots, [&](const import::LotRecordView& r) { check.Record(r); });
    add(check.Problems());
  }
  return problems;
}

void Inspect(const InspectOptions& o) {
  DeviceFileKind kind = KindOf(o);
  // A goods file is its own table: the files beside it are checked
  // against it.
  std::unique_ptr<GoodsTable> own;
  std::optional<InputFile> other;
  if (kind == DeviceFileKind::kGoods) {
    own = ReadGoodsTable(InputFile::Open(o.file));
    kind = own->Kind();
  } else if (kind == DeviceFileKind::kGoodsK8) {
    own = std::make_unique<GoodsTable>(InputFile::Open(o.file), kind);
  } else {
    other.emplace(InputFile::Open(o.file));
  }
  const InputFile& file = own ? own->File() : *other;
  const bool index = kind == DeviceFileKind::kIndex || kind == DeviceFileKind::kIndexK8;
  const bool lots = kind == DeviceFileKind::kLot;

  // The goods file beside an index or lot file: the keys it shows, and the
  // goods records that the file is checked against, of the kind the check
  // asks for (an index-k8 file points into a K8/T4 goods file, a lot file
  // into the goods import's).
  std::unique_ptr<GoodsTable> shown;
  std::unique_ptr<GoodsTable> checkedOwn;
  const GoodsTable* checked = nullptr;
  std::optional<std::string> goodsName;
  if (index || lots) {
    goodsName = Sibling(o.file, 'G');
    if (std::optional<InputFile> goods = OpenSibling(*goodsName))
      shown = ReadGoodsTable(std::move(*goods));
  }

  FileWalk walk = own ? own->Walk() : WalkDeviceFile(kind, file, nullptr);
  std::vector<std::string> beside;
  if (walk.problems.empty()) {
    if (own) {
      beside = CheckBesideGoods(*own, o.file);
    } else if (shown) {
      const DeviceFileKind wanted = kind == DeviceFileKind::kIndexK8 ? DeviceFileKind::kGoodsK8
                                    : lots                           ? DeviceFileKind::kGoods
                                                                     : shown->Kind();
      if (shown->Kind() == wanted) {
        checked = shown.get();
      } else if (std::optional<InputFile> goods = OpenSibling(*goodsName)) {
        checkedOwn = std::make_unique<GoodsTable>(std::move(*goods), wanted);
        checked = checkedOwn.get();
      }
    }
  }

  if (!o.json) {
    std::printf("%s: %s file, %llu bytes, %zu entries\n", o.file.c_str(), KindName(kind),
                static_cast<unsigned long long>(file.Size()), walk.entries);
  }
  const bool showKeys = shown && shown->Count() > 0;
  if (index) {
    std::optional<IndexAgainstGoods> check;
    if (checked) check.emplace(*checked, o.file, *goodsName);
    WalkIndexRecords(file, [&](const import::IndexRecordView& r) {
      OffsetKeys keys;
      if (showKeys) keys = KeysAt(*shown, r);
      GoodsOfRecord goods;
      if (showKeys) goods.keys = &keys;
      PrintRecord(ShowIndex(r), goods, o.json);
      if (check) check->Record(r, checked == shown.get() && showKeys ? keys : KeysAt(*checked, r));
    });
    if (check) beside = check->Problems();
  } else if (lots) {
    std::optional<LotsAgainstGoods> check;
    if (checked) check.emplace(*checked, o.file, *goodsName);
    const bool numbered = showKeys && shown->Kind() == DeviceFileKind::kGoods;
    WalkLotRecords(file, [&](const import::LotRecordView& r) {
      GoodsOfRecord goods;
      goods.numbered = numbered;
      if (numbered) goods.lotKey = shown->KeyOfNumber(r.goodsNumber);
      PrintRecord(ShowLot(r), goods, o.json);
      if (check) check->Record(r);
    });
    if (check) beside = check->Problems();
  } else {
    WalkDeviceFile(kind, file, [&](const RecordView& r) { PrintRecord(r, {}, o.json); });
  }

  std::vector<std::string>& problems = walk.problems.empty() ? beside : walk.problems;
  for (const std::string& p : problems)
    std::fprintf(stderr, "retaillink: inspect: %s\n", p.c_str());
  if (!problems.empty()) {
    throw Failure{"inspect: " + o.file + " is not a well-formed " + KindName(kind) + " file",
                  kExitBadData};
  }
}

}  // namespace

void RegisterInspectCommand(CLI::App& app, Tool&) {
  auto o = std::make_shared<InspectOptions>();
  auto* cmd = app.add_subcommand("inspect", "Decode a device file written by an import");
  cmd->footer(
      std::string(
          "inspect checks the file as it reads it (its size against its records, the counts "
          "and sizes in its headers) and, for a goods, index or lot file, against the other "
          "two beside it; it exits with 4 when the file does not hold together, naming the "
          "offset and what is wrong. The file is read in windows, each record shown as it is "
          "read, so its memory does not grow with the file. DEVICEFILE must be a regular "
          "file: a FIFO, a device or a directory is refused at once (exit 4).\n\n") +
      kExitCodeHelp);
  // A file that is there but no regular file is refused when it is opened,
  // with its kind.
  cmd->add_option("DEVICEFILE", o->file, "device file (kind from its last letter)")
      ->required()
      ->check(ExistingInput());
  cmd->add_option("--kind", o->kind, "goods, goods-k8, index, index-k8, lot, base or bill")
      ->check(CLI::IsMember({"goods", "goods-k8", "index", "index-k8", "lot", "base", "bill"}));
  cmd->add_flag("--json", o->json, "one JSON object per record");
  cmd->callback([o] { Inspect(*o); });
}

}  // namespace retaillink::tool

#include "prepare/import_columns.hpp"

#include <array>

#include "import/base_import.hpp"
#include "import/bill_import.hpp"
#include "import/goods_files.hpp"
#include "import/goods_import.hpp"
#include "import/k8_goods_import.hpp"
#include "import/text_reader.hpp"

namespace retaillink::prepare {
namespace {

using R = ColumnRole;

// A whole column of the goods import (its 72-byte buffer), and of the
// others (64 bytes).
constexpr std::size_t kGoodsColumnText = import::kGoodsColumnBuffer - 1;
constexpr std::size_t kColumnText = import::kColumnBuffer - 1;

constexpr std::array<ColumnRule, import::kGoodsColumns> kGoods{{
    {R::kKey, import::kGoodsKeyLimit, "key"},
    {R::kText, import::kGroupLimit, "group"},
    {R::kText, import::kStoredTextLimit, "text3"},
    {R::kText, kGoodsColumnText, "text4"},
    {R::kText, kGoodsColumnText, "text5"},
    {R::kAmount, 0, "amount6"},
    {R::kAmount, 0, "amount7"},
    {R::kAmount, 0, "amount8"},
    {R::kKey, import::kLotCodeLimit, "lot_code"},
    {R::kText, import::kLotTextLimit, "lot_text1"},
    {R::kText, import::kLotTextLimit, "lot_text2"},
    {R::kAmount, 0, "amount12"},
}};

constexpr std::array<ColumnRule, import::kK8Columns> kGoodsK8{{
    {R::kKey, import::kK8GoodsKeyLimit, "key"},
    {R::kText, import::kGroupLimit, "group"},
    {R::kText, import::kStoredTextLimit, "text3"},
    {R::kText, kColumnText, "text4"},
    {R::kText, kColumnText, "text5"},
    {R::kAmount, 0, "amount6"},
    {R::kAmount, 0, "amount7"},
    {R::kAmount, 0, "amount8"},
    {R::kUnused, 0, "column9"},
    {R::kUnused, 0, "column10"},
    {R::kUnused, 0, "column11"},
    {R::kAmount, 0, "amount12"},
    {R::kText, kColumnText, "text13"},
    {R::kText, kColumnText, "text14"},
    {R::kUnused, 0, "column15"},
}};

constexpr std::array<ColumnRule, import::kBaseColumns> kBase{{
    {R::kText, import::kBaseFirstLimit, "text1"},
    {R::kText, import::kBaseSecondLimit, "text2"},
    {R::kText, import::kBaseThirdLimit, "text3"},
    {R::kUnused, 0, "column4"},
    {R::kUnused, 0, "column5"},
    {R::kUnused, 0, "column6"},
    {R::kUnused, 0, "column7"},
    {R::kUnused, 0, "column8"},
    {R::kUnused, 0, "column9"},
    {R::kUnused, 0, "column10"},
    {R::kUnused, 0, "column11"},
    {R::kUnused, 0, "column12"},
}};

constexpr std::array<ColumnRule, import::kBillColumns> kBill{{
    {R::kKey, import::kBillKeyLimit, "key"},
    {R::kText, kColumnText, "text2"},
    {R::kText, kColumnText, "text3"},
    {R::kAmount, 0, "value4"},
    {R::kAmount, 0, "value5"},
    {R::kText, import::kBillStoredColumn6, "text6"},
    {R::kText, kColumnText, "text7"},
    {R::kText, kColumnText, "text8"},
    {R::kUnused, 0, "column9"},
    {R::kUnused, 0, "column10"},
    {R::kUnused, 0, "column11"},
    {R::kUnused, 0, "column12"},
}};

// Key and price: the goods lists need columns 1 to 6, the bill its key and
// both values (columns 1 to 5); a base data line may hold its first text
// alone.
const ImportColumns kKinds[] = {
    {ImportKind::kBase, kBase, 3, 1},
    {ImportKind::kBill, kBill, 8, 5},
    {ImportKind::kGoods, kGoods, 12, 6},
    {ImportKind::kGoodsK8, kGoodsK8, 14, 6},
};

}  // namespace

std::optional<ImportKind> ImportKindFromName(std::string_view name) {
  if (name == "base") return ImportKind::kBase;
  if (name == "bill") return ImportKind::kBill;
  if (name == "goods") return ImportKind::kGoods;
  if (name == "goods-k8") return ImportKind::kGoodsK8;
  return std::nullopt;
}

std::string_view ImportKindName(ImportKind kind) {
  switch (kind) {
    case ImportKind::kBase: return "base";
    case ImportKind::kBill: return "bill";
    case ImportKind::kGoods: return "goods";
    case ImportKind::kGoodsK8: return "goods-k8";
  }
  return "goods";
}

const ImportColumns& ColumnsOf(ImportKind kind) {
  for (const ImportColumns& c : kKinds)
    if (c.kind == kind) return c;
  return kKinds[2];
}

}  // namespace retaillink::prepare

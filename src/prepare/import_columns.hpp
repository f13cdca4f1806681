// What each import takes from the columns of a host text line: which
// column is a key, a text or an amount, how many bytes of it the device
// keeps, and which columns it reads and does not use. The limits are those
// of the imports themselves (src/import), in bytes of code page 936.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace retaillink::prepare {

enum class ImportKind { kBase, kBill, kGoods, kGoodsK8 };

// The import kinds by the names the tool takes ("base", "bill", "goods",
// "goods-k8").
std::optional<ImportKind> ImportKindFromName(std::string_view name);
std::string_view ImportKindName(ImportKind kind);

enum class ColumnRole {
  kUnused,  // read by the import and dropped
  kText,
  kKey,     // a text that identifies a record: two keys must not become one
  kAmount,  // decimal text, converted to hundredths
};

struct ColumnRule {
  ColumnRole role = ColumnRole::kUnused;
  std::size_t limit = 0;  // bytes the device keeps (texts and keys)
  std::string_view name;  // as the device file reader shows it: "key", "amount6"
};

struct ImportColumns {
  ImportKind kind;
  // The columns the import reads (12, or 15 for the K8/T4 goods import);
  // what stands after them is dropped.
  std::span<const ColumnRule> columns;
  // The last column the import uses: a list of this many columns is the
  // kind's own shape, which the separator detection looks for.
  std::size_t used;
  // A line with fewer columns lacks its key or its price: columns 1 to
  // this one must be there.
  std::size_t required;
};

const ImportColumns& ColumnsOf(ImportKind kind);

}  // namespace retaillink::prepare

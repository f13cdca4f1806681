/*
 * Collects what was found wrong with an input, counting each finding by kind but keeping the
 * details of a limited number per kind. A table gives each kind its name and severity, and Count
 * and FirstRefusal sum up the result from the counts and the kept findings.
 */
#include "prepare/findings.hpp"

namespace retaillink::prepare {
namespace {

struct KindInfo {
  std::string_view name;
  Severity severity;
};

// Indexed by the value of FindingKind, so the rows must stand in the order of the enum. A row too
// few still compiles and leaves an empty name at the end.
constexpr std::array<KindInfo, kFindingKinds> kKinds{{
    {"not-a-regular-file", Severity::kRefusal},
    {"unreadable", Severity::kRefusal},
    {"changed", Severity::kRefusal},
    {"no-record", Severity::kRefusal},
    {"byte-order-mark-against-encoding", Severity::kRefusal},
    {"utf-32", Severity::kRefusal},
    {"not-utf-8", Severity::kRefusal},
    {"not-utf-16", Severity::kRefusal},
    {"no-code-page-936-form", Severity::kRefusal},
    {"zero-byte", Severity::kRefusal},
    {"carriage-return-in-line", Severity::kRefusal},
    {"line-feed-as-data", Severity::kWarning},
    {"quoted-field-not-read", Severity::kRefusal},
    {"text-after-quote", Severity::kRefusal},
    {"quote-not-closed", Severity::kRefusal},
    {"line-break-in-field", Severity::kWarning},
    {"no-free-separator", Severity::kRefusal},
    {"separator-unused", Severity::kRefusal},
    {"decimal-comma", Severity::kRefusal},
    {"thousands-marks", Severity::kRefusal},
    {"decimal-dot", Severity::kRefusal},
    {"not-an-amount", Severity::kRefusal},
    {"too-many-decimals", Severity::kRefusal},
    {"amount-out-of-range", Severity::kRefusal},
    {"amount-adjusted", Severity::kWarning},
    {"too-long", Severity::kRefusal},
    {"cut", Severity::kWarning},
    {"keys-become-one", Severity::kRefusal},
    {"blank-row", Severity::kRefusal},
    {"short-row", Severity::kRefusal},
    {"extra-columns", Severity::kWarning},
}};

}  // namespace

std::string_view FindingKindName(FindingKind kind) {
  return kKinds[static_cast<std::size_t>(kind)].name;
}

Severity SeverityOf(FindingKind kind) { return kKinds[static_cast<std::size_t>(kind)].severity; }

void Findings::Add(Finding finding) {
  std::uint64_t& count = counts_[static_cast<std::size_t>(finding.kind)];
  // The count goes on rising after the limit, so totals stay exact while memory is bounded, and a
  // frequent kind cannot crowd out the others.
  if (++count <= kKeptOfAKind) kept_.push_back(std::move(finding));
}

std::uint64_t Findings::Count(Severity severity) const {
  std::uint64_t n = 0;
  for (std::size_t k = 0; k < kFindingKinds; ++k)
    if (kKinds[k].severity == severity) n += counts_[k];
  return n;
}

namespace {

// Lower numbers are reported first. The groups are ranges of the enum, so where a new kind is
// inserted also decides its group: "unreadable" gives 0, "zero-byte" 1, "quote-not-closed" 2 and
// "too-long" 3.
int Gravity(FindingKind kind) {
  if (kind <= FindingKind::kUtf32) return 0;
  if (kind <= FindingKind::kLineFeedAsData) return 1;
  if (kind <= FindingKind::kSeparatorUnused) return 2;
  return 3;
}

}  // namespace

const Finding* Findings::FirstRefusal() const {
  const Finding* first = nullptr;
  for (const Finding& f : kept_) {
    if (f.severity != Severity::kRefusal) continue;
    // The strict comparison lets the finding added earliest win within a group. The result points
    // into kept_ and stays owned by this object; it is null when no refusal was kept.
    if (first == nullptr || Gravity(f.kind) < Gravity(first->kind)) first = &f;
  }
  return first;
}

}  // namespace retaillink::prepare

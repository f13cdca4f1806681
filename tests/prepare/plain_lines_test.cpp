// Lines taken past the record checks as plain are lines the checks find
// nothing in: for lines made of every piece that matters, each line the
// fast path takes gives one record and no finding in the checks.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "prepare/csv_reader.hpp"
#include "prepare/plain_lines.hpp"
#include "prepare/record_preparer.hpp"

namespace retaillink::prepare {
namespace {

PreparationPlan PlanOf(ImportKind kind, char separator) {
  PreparationPlan plan;
  plan.kind = kind;
  plan.layout.separator = static_cast<std::uint8_t>(separator);
  plan.layout.quoting = Quoting::kWatch;
  plan.layout.lineEnds = LineEnds::kDevice;
  plan.form = false;
  return plan;
}

struct Checked {
  std::uint64_t records = 0;
  std::uint64_t findings = 0;
};

// The record checks alone, after a first line (the checks' own).
Checked Check(const PreparationPlan& plan, const std::string& line) {
  Findings findings;
  // The preparer and the reader know each other, as in the preparation.
  struct Parts {
    Parts(const PreparationPlan& plan, Findings& findings)
        : preparer(plan, findings, reader), reader(plan.layout, preparer) {}
    RecordPreparer preparer;
    CsvReader reader;
  };
  const auto made = std::make_unique<Parts>(plan, findings);
  Parts& parts = *made;
  const std::string text = "first\r\n" + line + "\r\n";
  parts.reader.Feed(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  parts.reader.Finish();
  const std::uint64_t all = findings.Count(Severity::kRefusal) + findings.Count(Severity::kWarning);
  // The first line is short for some kinds: only what the second brings.
  Findings first;
  const auto madeAlone = std::make_unique<Parts>(plan, first);
  Parts& alone = *madeAlone;
  const std::string head = "first\r\n";
  alone.reader.Feed(std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size()));
  alone.reader.Finish();
  return {parts.preparer.Records() - alone.preparer.Records(),
          all - first.Count(Severity::kRefusal) - first.Count(Severity::kWarning)};
}

TEST(PlainLinesTest, TakesOnlyWhatTheRecordChecksFindNothingIn) {
  const std::string pieces[] = {"a",
                                "1",
                                "12.5",
                                "1.234",
                                "12,80",
                                " ",
                                "  ",
                                "\"",
                                "x\"y",
                                "-3",
                                "+.5",
                                "1e3",
                                "\xc6\xbb",
                                "\t",
                                ";",
                                ",",
                                "|",
                                "12345678",
                                "0.0",
                                "\n",
                                "x\ny",
                                std::string(20, 'k'),
                                std::string(1, '\0')};
  const std::string longText(40, 't');
  std::mt19937 random(4711);
  std::size_t taken = 0, lines = 0;
  for (const ImportKind kind :
       {ImportKind::kBase, ImportKind::kBill, ImportKind::kGoods, ImportKind::kGoodsK8}) {
    for (const char separator : {',', '\t', ';'}) {
      const PreparationPlan plan = PlanOf(kind, separator);
      const PlainLines plain(plan);
      for (int round = 0; round < 1500; ++round) {
        std::string line;
        const std::size_t fields = 1 + random() % 17;
        for (std::size_t f = 0; f < fields; ++f) {
          if (f > 0) line += separator;
          const std::size_t parts = random() % 3;
          for (std::size_t k = 0; k < parts; ++k)
            line += random() % 13 == 0 ? longText : pieces[random() % std::size(pieces)];
        }
        if (line.find('\r') != std::string::npos) continue;
        ++lines;
        const std::string text = line + "\r\n";
        std::uint64_t count = 0;
        const std::size_t n = plain.Take(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), count);
        if (n == 0) continue;
        ++taken;
        ASSERT_EQ(n, text.size()) << line;
        ASSERT_EQ(count, 1u);
        const Checked checked = Check(plan, line);
        EXPECT_EQ(checked.records, 1u) << line;
        EXPECT_EQ(checked.findings, 0u) << static_cast<int>(kind) << " " << line;
      }
    }
  }
  // The fast path is taken often enough to matter, and not always.
  EXPECT_GT(taken, lines / 20);
  EXPECT_LT(taken, lines);
}

TEST(PlainLinesTest, LeavesALineWhoseEndIsNotSettled) {
  const PlainLines plain(PlanOf(ImportKind::kBase, ','));
  std::uint64_t count = 0;
  const std::string text = "a,b\r\nc,d\r";
  // The second line's CR is the last byte: a LF may follow it.
  EXPECT_EQ(
      plain.Take(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), count),
      5u);
  EXPECT_EQ(count, 1u);
}

}  // namespace
}  // namespace retaillink::prepare

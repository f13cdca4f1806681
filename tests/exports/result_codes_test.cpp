// The result codes that the public header lists for host developers are
// those of the core's tables, family by family, code by code, word for word.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "import/result_codes.hpp"
#include "link/result_codes.hpp"
#include "records/record_codec.hpp"

namespace retaillink::testing {
namespace {

// One row of a family: its code ("-2", or ">=0" for a count) and its words.
using Rows = std::vector<std::string>;

struct Family {
  std::string name;
  Rows rows;
};

std::string Row(const std::string& code, std::string_view words) {
  return code + "  " + std::string(words);
}

template <typename Table>
Family FamilyOf(const std::string& name, const Table& table,
                std::optional<std::string_view> countWords = std::nullopt) {
  Family family{name, {}};
  if (countWords) family.rows.push_back(Row(">=0", *countWords));
  for (const auto& row : table) {
    family.rows.push_back(Row(std::to_string(static_cast<int>(row.code)), row.words));
  }
  return family;
}

// The families in the order the header lists them.
std::vector<Family> CoreFamilies() {
  return {
      FamilyOf("AttemptConnection", link::kConnectionResults),
      FamilyOf("DownloadDATA...", link::kDownloadDataResults),
      FamilyOf("DownloadCMD...", link::kDownloadCmdResults),
      FamilyOf("UploadCMD...", link::kUploadResults),
      FamilyOf("TransmitToDevice...", link::kTransmitResults),
      FamilyOf("Transferfile", link::kTransferResults),
      FamilyOf("Listener...", link::kListenerResults, link::kRecordLengthWords),
      FamilyOf("ImportText...", import::kImportResults, import::kLineCountWords),
      FamilyOf("AnalyseQueryData", records::kQueryResults),
      FamilyOf("CheckData", link::kFrameKinds),
  };
}

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The table of the header's opening comment, in columns:
//    *   family              code  meaning
// A row without family continues the family above; a line without code
// continues the words above. A line " *" ends the table.
std::vector<Family> HeaderFamilies(std::istream& header) {
  constexpr std::size_t kFamily = 5, kCode = 25, kWords = 31;
  std::vector<Family> families;
  std::string line;
  while (std::getline(header, line) && Trim(line).rfind("*   family", 0) != 0) {
  }
  std::string code, words;
  const auto endRow = [&] {
    if (!code.empty()) families.back().rows.push_back(Row(code, words));
    code.clear();
    words.clear();
  };
  while (std::getline(header, line) && Trim(line) != "*") {
    EXPECT_EQ(line.rfind(" *   ", 0), 0u) << "not a table line: " << line;
    line.resize(std::max(line.size(), kWords), ' ');
    const std::string family = Trim(line.substr(kFamily, kCode - kFamily));
    const std::string rowCode = Trim(line.substr(kCode, kWords - 2 - kCode));
    const std::string text = Trim(line.substr(kWords - 2));
    if (!rowCode.empty()) {
      if (!families.empty()) endRow();
      if (!family.empty()) families.push_back({family, {}});
      EXPECT_FALSE(families.empty()) << "a code before the first family: " << line;
      if (families.empty()) return families;
      code = rowCode;
      words = text;
    } else {
      EXPECT_TRUE(family.empty() && !code.empty()) << "neither a row nor its words: " << line;
      words += " " + text;
    }
  }
  if (!families.empty()) endRow();
  return families;
}

std::vector<std::string> Names(const std::vector<Family>& families) {
  std::vector<std::string> names;
  for (const Family& f : families) names.push_back(f.name);
  return names;
}

TEST(ResultCodesTest, TheHeaderListsEveryFamilyWithTheCoreCodesAndWords) {
  std::ifstream header(RETAILLINK_HEADER);
  ASSERT_TRUE(header) << RETAILLINK_HEADER;
  const std::vector<Family> listed = HeaderFamilies(header);
  const std::vector<Family> core = CoreFamilies();
  ASSERT_EQ(Names(listed), Names(core));
  for (std::size_t i = 0; i < core.size(); ++i) {
    EXPECT_EQ(listed[i].rows, core[i].rows) << core[i].name;
  }
}

// The parser itself: a code added to the header, or one left out, shows.
TEST(ResultCodesTest, AHeaderCodeMissingOrExtraIsSeen) {
  const std::string table =
      "/*\n"
      " *   family              code  meaning\n"
      " *   DownloadDATA...        0  sent\n"
      " *                         -2  the length is 0:\n"
      " *                             nothing sent\n"
      " *                         -7  something else\n"
      " *\n";
  std::istringstream in(table);
  const std::vector<Family> listed = HeaderFamilies(in);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].rows,
            (Rows{"0  sent", "-2  the length is 0: nothing sent", "-7  something else"}));
  EXPECT_NE(listed[0].rows, FamilyOf("DownloadDATA...", link::kDownloadDataResults).rows);
}

}  // namespace
}  // namespace retaillink::testing

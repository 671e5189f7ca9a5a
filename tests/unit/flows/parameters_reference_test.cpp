// docs/parameters.md against the parser's own tables: every key, VAZI name and positional field
// the parser reads is documented, nothing else is, and every example in the document parses.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "flows/custom_request.h"
#include "flows/on_demand_driver.h"
#include "flows/request_parameters.h"
#include "record/error_codes.h"
#include "support/reference_doc.h"
#include "support/scoped_setting.h"
#include "support/work_dir.h"

namespace zt {
namespace {

using test::DocExampleLines;
using test::DocSection;
using test::DocTableRows;
using test::Unquoted;

class ParametersReference : public ::testing::Test {
 protected:
  void SetUp() override {
    doc_ = test::ReadParametersReference();
    ASSERT_FALSE(doc_.empty()) << "docs/parameters.md not found under " << ZT_SOURCE_DIR;
  }
  // The parser writes trace lines; they go to a scratch folder.
  test::ScopedWorkDir workDir_;
  test::ScopedSetting localUrl_{"ZTINGENICO_LOCAL_URL", std::nullopt};
  std::string doc_;
};

TEST_F(ParametersReference, TagKeysAndVaziNamesMatchTheParser) {
  // Key -> VAZI name ("same" when VAZI hosts use the key itself). ZTTYPE is read before the
  // table, to tell the forms apart.
  std::map<std::string, std::string> parser{{"ZTTYPE", "same"}};
  for (const TagFormatKey& k : TagFormatKeys()) parser[k.key] = k.vaziKey ? k.vaziKey : "same";

  std::map<std::string, std::string> documented;
  for (const auto& row : DocTableRows(DocSection(doc_, "## Tag form: keys"))) {
    ASSERT_GE(row.size(), 2u);
    const std::string key = Unquoted(row[0]);
    EXPECT_TRUE(documented.emplace(key, Unquoted(row[1])).second) << key << " documented twice";
  }
  for (const auto& [key, vazi] : parser) {
    const auto found = documented.find(key);
    if (found == documented.end()) {
      ADD_FAILURE() << "key " << key << " is read by the parser but not in docs/parameters.md";
      continue;
    }
    EXPECT_EQ(found->second, vazi) << "VAZI name of " << key;
  }
  for (const auto& [key, vazi] : documented)
    EXPECT_TRUE(parser.count(key)) << "docs/parameters.md lists " << key
                                   << ", which the parser does not read";
}

TEST_F(ParametersReference, PositionalFieldsMatchTheParser) {
  // Fields 0 to 8: every type shares them; SALE stands for all.
  const auto common = DocTableRows(DocSection(doc_, "## Positional form"));
  ASSERT_GE(common.size(), 9u);
  for (std::size_t i = 1; i <= 8; ++i) {
    EXPECT_EQ(common[i][0], std::to_string(i));
    EXPECT_EQ(Unquoted(common[i][1]), PositionalFieldName("SALE", i)) << "field " << i;
  }

  // Fields 9 and after, per type: the second table of the section.
  std::map<std::string, std::vector<std::string>> documented;
  for (const auto& row : common) {
    if (row.size() != 2 || row[0].rfind("`", 0) != 0) continue;
    documented[Unquoted(row[0])] = test::BacktickedNames(row[1]);
  }
  const std::vector<std::string> types = PositionalTypes();
  EXPECT_EQ(documented.size(), types.size()) << "types in the document and in the parser";
  for (const std::string& type : types) {
    std::vector<std::string> fields;
    for (std::size_t i = 9; !PositionalFieldName(type, i).empty(); ++i)
      fields.push_back(PositionalFieldName(type, i));
    const auto found = documented.find(type);
    ASSERT_NE(found, documented.end()) << type << " missing from docs/parameters.md";
    EXPECT_EQ(found->second, fields) << "fields 9 and after of " << type;
  }
}

// The examples as a newcomer would copy them: each parses without a refusal, and a tag-form
// example uses documented keys only (an unknown key would be ignored without a word).
TEST_F(ParametersReference, EveryExampleParses) {
  std::set<std::string> keys{"ZTTYPE"};
  for (const TagFormatKey& k : TagFormatKeys()) {
    keys.insert(k.key);
    if (k.vaziKey) keys.insert(k.vaziKey);
  }
  const std::string custom = DocSection(doc_, "## Custom commands");
  std::size_t onDemand = 0;
  for (const std::string& line : DocExampleLines(doc_)) {
    SCOPED_TRACE(line);
    const bool isCustom = custom.find(line) != std::string::npos;
    for (std::size_t open = line.find('<'); open != std::string::npos;
         open = line.find('<', open + 1)) {
      const std::string tag = line.substr(open + 1, line.find('>', open) - open - 1);
      if (tag[0] != '/') {
        EXPECT_TRUE(keys.count(tag)) << "undocumented key " << tag;
      }
    }
    TransactionRecord record = NewOnDemandRecord();
    try {
      if (isCustom) {
        ParseCustomRequest(line, record);
      } else {
        ++onDemand;
        if (IsTagFormat(line))
          ParseTagFormat(line, record);
        else
          ParsePositionalFormat(line, record);
        EXPECT_FALSE(record.endpointUrl.empty());
      }
    } catch (const FlowError& e) {
      ADD_FAILURE() << "refused with " << e.code() << " " << record.errorMessage;
    }
  }
  EXPECT_GE(onDemand, 8u) << "the document's on-demand examples were not found";
}

}  // namespace
}  // namespace zt

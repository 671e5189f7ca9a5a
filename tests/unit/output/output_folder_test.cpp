// ZTINGENICO_OUTPUT_DIR: the folder above Logs/, Receipts/ and Reversals/.
#include "output/output_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "output/receipt.h"
#include "output/trace_log.h"
#include "support/scoped_setting.h"
#include "support/work_dir.h"

namespace zt {
namespace {

TEST(OutputFolder, NamesTheFolderUnderTheSettingOrTheCurrentDirectory) {
  struct Case {
    std::optional<std::string> setting;
    std::string expected, why;
  } cases[] = {
      {std::nullopt, "Logs", "unset: the current directory, as always"},
      {"", "Logs", "empty counts as unset"},
      {"/srv/pos", "/srv/pos/Logs", "a folder without a trailing separator"},
      {"/srv/pos/", "/srv/pos/Logs", "no doubled separator"},
      {"C:\\ProgramData\\POS\\", "C:\\ProgramData\\POS\\Logs", "a Windows folder"},
      {"relative", "relative/Logs", "relative to the current directory"},
  };
  for (const Case& c : cases) {
    test::ScopedSetting setting(kSettingOutputDir, c.setting);
    EXPECT_EQ(OutputFolder("Logs"), c.expected) << c.why;
  }
}

// With the setting, the trace and the receipt go to its folders, none to the current directory,
// whose own Logs and Receipts folders stay empty.
TEST(OutputFolder, TraceAndReceiptGoUnderTheSetting) {
  test::ScopedWorkDir current;
  test::ScopedWorkDir elsewhere;  // entered last: leave it for `current`
  std::filesystem::current_path(current.path());
  test::ScopedSetting setting(kSettingOutputDir, elsewhere.path().string());

  WriteTrace("OUTPUT FOLDER TEST");
  SaveReceipt("12345", "RECEIPT TEXT\n");

  EXPECT_NE(elsewhere.ReadAll("Logs").find("OUTPUT FOLDER TEST"), std::string::npos);
  EXPECT_NE(elsewhere.ReadAll("Receipts").find("RECEIPT TEXT"), std::string::npos);
  EXPECT_EQ(current.ReadAll("Logs"), "");
  EXPECT_EQ(current.ReadAll("Receipts"), "");
}

}  // namespace
}  // namespace zt

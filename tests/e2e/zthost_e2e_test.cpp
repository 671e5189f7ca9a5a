// The zt-host program as a POS developer runs it: a separate process that loads the library.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/e2e_support.h"
#include "text/text_helpers.h"

namespace zt::test {
namespace {

const std::string kZtHost = ZT_HOST_PATH;

// zt-host ends the result with a line break in its platform's text form.
#ifdef _WIN32
const std::string kLineEnd = "\r\n";
#else
const std::string kLineEnd = "\n";
#endif

// std::system gives the shell's wait status on POSIX; a normal exit keeps its code in the
// second byte. On Windows it is the code itself.
int ExitCode(int status) {
#ifdef _WIN32
  return status;
#else
  return (status >> 8) & 0xff;
#endif
}

int RunZtHost(const std::string& arguments, const std::string& output) {
  std::string command = "\"" + kZtHost + "\" " + arguments + " > \"" + output + "\" 2>&1";
#ifdef _WIN32
  // cmd /c drops the first and the last quote of a line that starts with one; give it a pair
  // of its own to drop.
  command = "\"" + command + "\"";
#endif
  return ExitCode(std::system(command.c_str()));
}

using ZtHostEndToEnd = GatewayTest;

TEST_F(ZtHostEndToEnd, RunsARefundFromAFile) {
  {
    // As an editor saves it, with a line break at the end.
    std::ofstream file("refund.txt", std::ios::binary);
    file << "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>REFUND</TRANSTYPE><ZTCLIENTID>demo-client"
            "</ZTCLIENTID><ZTKEY>demo-key</ZTKEY><ZTUSER>demo-user</ZTUSER><ZTPASS>demo-pass"
            "</ZTPASS><URL>2</URL><AMOUNT>12.40</AMOUNT>\n";
  }
  const int code =
      RunZtHost("ondemand -f refund.txt --library \"" ZT_SHARED_LIBRARY_PATH "\"", "out.txt");
  const std::string out = ReadFile("out.txt");
  EXPECT_EQ(code, 0) << out;
  const auto exchanges = gateway_->Exchanges();
  ASSERT_EQ(exchanges.size(), 1u) << out;
  EXPECT_EQ(out, exchanges[0].reply + kLineEnd) << "the result and a newline";
  EXPECT_EQ(TagValue(out, "RESULT"), "APPROVAL") << out;
}

TEST_F(ZtHostEndToEnd, ErrorResultIsStillAResult) {
  const int code = RunZtHost("ondemand \"VOID|COM9|c|k|u|p|1.00|2|30||\"", "out.txt");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile("out.txt"),
            "<RESULT>ERROR</RESULT><ERRORCODE>739</ERRORCODE><ERRORMESSAGE>MISSING UID"
            "</ERRORMESSAGE>" + kLineEnd);
  EXPECT_TRUE(gateway_->Exchanges().empty());
}

// A refund whose reply and whose reversal's replies are all lost: the result says the reversal
// is pending, the operator's file stays after the process has ended, and zt-host lists it.
TEST_F(ZtHostEndToEnd, ListsThePendingReversals) {
  std::filesystem::create_directory("Reversals");
  std::string error;
  ASSERT_TRUE(gateway_->LoadScenarioJson(R"({"rules":[{"outcome":"drop"}]})", &error)) << error;
  const int code = RunZtHost(
      "ondemand \"<ZTTYPE>XML</ZTTYPE><TRANSTYPE>REFUND</TRANSTYPE><ZTCLIENTID>c</ZTCLIENTID>"
      "<ZTKEY>k</ZTKEY><ZTUSER>u</ZTUSER><ZTPASS>p</ZTPASS><URL>2</URL><AMOUNT>2.00</AMOUNT>"
      "<ZTTRACE>T-77</ZTTRACE>\"",
      "out.txt");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile("out.txt"),
            "<RESULT>ERROR</RESULT><ERRORCODE>745</ERRORCODE><ERRORMESSAGE>SVR NO RESPONSE"
            "</ERRORMESSAGE><REVERSAL>PENDING</REVERSAL>" + kLineEnd);
  ASSERT_EQ(RunZtHost("reversals", "list.txt"), 0);
  const std::string list = ReadFile("list.txt");
  EXPECT_EQ(list.rfind("T-77_", 0), 0u) << list;
  EXPECT_NE(list.find(": TRACE=T-77 UNIQUEID= AMOUNT=2.00 TYPE=REFUND REASON=2502 TIME="),
            std::string::npos)
      << list;
  EXPECT_NE(list.find(kLineEnd + "1 pending reversal in Reversals" + kLineEnd), std::string::npos)
      << list;
  EXPECT_EQ(RunZtHost("reversals no-such-folder", "list.txt"), 2);
}

// ZTINGENICO_OUTPUT_DIR moves the Reversals folder away from the current directory, for the
// library that writes the file and for zt-host that lists it.
TEST_F(ZtHostEndToEnd, PendingReversalsFollowTheOutputFolder) {
  const std::filesystem::path output = dir_.path() / "pos-output";
  std::filesystem::create_directories(output / "Reversals");
  std::filesystem::create_directory("Reversals");  // the current directory's, to stay empty
  ScopedSetting outputDir("ZTINGENICO_OUTPUT_DIR", output.string());
  std::string error;
  ASSERT_TRUE(gateway_->LoadScenarioJson(R"({"rules":[{"outcome":"drop"}]})", &error)) << error;
  RunZtHost(
      "ondemand \"<ZTTYPE>XML</ZTTYPE><TRANSTYPE>REFUND</TRANSTYPE><ZTCLIENTID>c</ZTCLIENTID>"
      "<ZTKEY>k</ZTKEY><ZTUSER>u</ZTUSER><ZTPASS>p</ZTPASS><URL>2</URL><AMOUNT>2.00</AMOUNT>"
      "<ZTTRACE>T-78</ZTTRACE>\"",
      "out.txt");
  EXPECT_NE(ReadFile("out.txt").find("<REVERSAL>PENDING</REVERSAL>"), std::string::npos)
      << ReadFile("out.txt");
  EXPECT_TRUE(std::filesystem::is_empty("Reversals"));
  ASSERT_EQ(RunZtHost("reversals", "list.txt"), 0);
  const std::string list = ReadFile("list.txt");
  EXPECT_EQ(list.rfind("T-78_", 0), 0u) << list;
  EXPECT_NE(list.find("1 pending reversal in " + output.string() + "/Reversals"),
            std::string::npos)
      << list;
}

TEST(ZtHost, UsageErrors) {
  ScopedWorkDir dir;
  struct Case {
    std::string arguments, why;
  } cases[] = {
      {"refund", "unknown command"},
      {"ondemand -f no-such-file.txt", "unreadable parameter file"},
      {"ondemand X --library no-such-library.so", "library not found"},
      {"", "no command"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunZtHost(c.arguments, "out.txt"), 2) << c.why << "\n" << ReadFile("out.txt");
  }
  EXPECT_EQ(RunZtHost("--help", "out.txt"), 0);
  EXPECT_NE(ReadFile("out.txt").find("Usage: zt-host"), std::string::npos);
}

}  // namespace
}  // namespace zt::test

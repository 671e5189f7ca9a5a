/*
 * Checks the trace log. FormatTraceLine builds a bracketed MM/DD/YYYY HH:MM:SS stamp, the fixed
 * tag, the message and an optional value, ending in "\r". TraceFileName picks one file per month
 * under Logs. WriteTrace masks card numbers and appends lines there, but only when the folder
 * exists. A TraceCallScope keeps the file open through a call; a nested scope shares it.
 * TerminalLogSink writes to the log and, when debugEcho is set, echoes to stdout in hex form.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "output/trace_log.h"
#include "platform/platform.h"
#include "support/work_dir.h"

namespace zt {
namespace {

// Fills a broken-down time without mktime, so the fields stay exactly as given.
std::tm At(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// Passing traceLevel leaves the value off. Any other value, 0 and negatives included, follows the
// message after one blank.
TEST(TraceLog, LineFormat) {
  const std::tm t = At(2024, 5, 30, 14, 3, 59);
  struct Case {
    std::string message;
    int value;
    std::string expected, why;
  } cases[] = {
      {"INITIALIZE RESULT:", 0, "[05/30/2024 14:03:59][ZTINGENICO] INITIALIZE RESULT: 0\r",
       "value 0 is printed"},
      {"EMV Process", traceLevel, "[05/30/2024 14:03:59][ZTINGENICO] EMV Process\r",
       "1024 means no value"},
      {"CARD READ RESULT: ", traceLevel, "[05/30/2024 14:03:59][ZTINGENICO] CARD READ RESULT: \r",
       "a trailing blank is kept"},
      {"CONNECT ERROR", -104, "[05/30/2024 14:03:59][ZTINGENICO] CONNECT ERROR -104\r",
       "negative value"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatTraceLine(t, c.message, c.value), c.expected) << c.why;
}

TEST(TraceLog, OneFilePerMonth) {
  // The name holds year and month, so the last second of one month and the first of the next go to
  // different files. The doubled "/" is part of the expected name.
  EXPECT_EQ(TraceFileName(At(2024, 1, 31, 23, 59, 59)), "Logs//ZentripReciverLog_202401.txt");
  EXPECT_EQ(TraceFileName(At(2024, 2, 1, 0, 0, 0)), "Logs//ZentripReciverLog_202402.txt");
  EXPECT_EQ(TraceFileName(At(2025, 12, 1, 12, 0, 0)), "Logs//ZentripReciverLog_202512.txt");
}

TEST(TraceLog, AppendsLinesEndingInCarriageReturnOnly) {
  test::ScopedWorkDir dir;
  WriteTrace("START PASSING PARMS");
  WriteTrace("CONNECT RESULT:", 0);
  const std::string all = dir.ReadAll("Logs");
  // No "\n" anywhere: each line ends with "\r" alone.
  EXPECT_EQ(all.find('\n'), std::string::npos);
  EXPECT_NE(all.find("[ZTINGENICO] START PASSING PARMS\r"), std::string::npos);
  EXPECT_NE(all.find("[ZTINGENICO] CONNECT RESULT: 0\r"), std::string::npos);
}

TEST(TraceLog, WritesAcrossAMonthTurnToTwoFiles) {
  test::ScopedWorkDir dir;
  std::tm jan = At(2024, 1, 31, 12, 0, 0);
  std::tm feb = At(2024, 2, 1, 12, 0, 0);
  // -1 lets mktime pick daylight saving, so the noon wall-clock times hold.
  jan.tm_isdst = feb.tm_isdst = -1;
  platform::SetNowForTesting(std::mktime(&jan));
  WriteTrace("january");
  platform::SetNowForTesting(std::mktime(&feb));
  WriteTrace("february");
  platform::SetNowForTesting(std::nullopt);
  EXPECT_NE(test::ReadFile("Logs/ZentripReciverLog_202401.txt").find("january"), std::string::npos);
  EXPECT_NE(test::ReadFile("Logs/ZentripReciverLog_202402.txt").find("february"),
            std::string::npos);
}

TEST(TraceLog, MissingFolderDropsTheLineAndCreatesNothing) {
  test::ScopedWorkDir dir(/*withLogs=*/false, /*withReceipts=*/false);
  WriteTrace("nothing to see", 5);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Logs"));
  // The work directory must stay empty: no Logs folder and no stray file elsewhere.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// How many of the process's open descriptors lead to a file under `folder` (Linux; -1 elsewhere).
int OpenFilesUnder(const std::filesystem::path& folder) {
#ifdef __linux__
  // canonical resolves links, so the prefix matches the paths that the /proc/self/fd links point
  // to.
  const std::string prefix = std::filesystem::canonical(folder).string() + "/";
  int count = 0;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const auto target = std::filesystem::read_symlink(fd.path(), ec);
    // rfind(prefix, 0) == 0 tests that the target starts with the prefix. A failed read_symlink
    // sets ec, and that descriptor is skipped.
    if (!ec && target.string().rfind(prefix, 0) == 0) ++count;
  }
  return count;
#else
  (void)folder;
  return -1;
#endif
}

// Inside a TraceCallScope the file opens once and each line reaches it at once. A nested scope
// does not close it; the end of the outer scope does, and later writes still work.
TEST(TraceLog, DuringACallTheFileStaysOpenAndEveryLineIsInItAtOnce) {
  test::ScopedWorkDir dir;
  const std::filesystem::path logs = dir.path() / "Logs";
  {
    TraceCallScope call;
    WriteTrace("first line", 1);
    // Read back while the call still runs: a line left in a buffer of this process would be
    // lost by a crash.
    EXPECT_NE(dir.ReadAll("Logs").find("[ZTINGENICO] first line 1\r"), std::string::npos);
    {
      TraceCallScope nested;
      WriteTrace("second line");
    }
    WriteTrace("third line");
    const std::string all = dir.ReadAll("Logs");
    EXPECT_NE(all.find("second line\r"), std::string::npos) << all;
    EXPECT_NE(all.find("third line\r"), std::string::npos) << "a nested scope does not close it";
    const int open = OpenFilesUnder(logs);
    // OpenFilesUnder returns -1 off Linux, where the open-file checks are skipped.
    if (open >= 0) {
      EXPECT_EQ(open, 1);
    }
  }
  const int open = OpenFilesUnder(logs);
  if (open >= 0) {
    EXPECT_EQ(open, 0) << "the end of the call closes the trace file";
  }
  WriteTrace("after the call");
  EXPECT_NE(dir.ReadAll("Logs").find("after the call\r"), std::string::npos);
}

// Even while the file is held open, a line written after the month turn goes only to the new
// month's file.
TEST(TraceLog, ACallAcrossAMonthTurnWritesToTwoFiles) {
  test::ScopedWorkDir dir;
  std::tm jan = At(2024, 1, 31, 23, 59, 59);
  std::tm feb = At(2024, 2, 1, 0, 0, 1);
  jan.tm_isdst = feb.tm_isdst = -1;
  {
    TraceCallScope call;
    platform::SetNowForTesting(std::mktime(&jan));
    WriteTrace("before midnight");
    platform::SetNowForTesting(std::mktime(&feb));
    WriteTrace("after midnight");
    platform::SetNowForTesting(std::nullopt);
  }
  const std::string january = test::ReadFile("Logs/ZentripReciverLog_202401.txt");
  const std::string february = test::ReadFile("Logs/ZentripReciverLog_202402.txt");
  EXPECT_NE(january.find("before midnight"), std::string::npos);
  EXPECT_EQ(january.find("after midnight"), std::string::npos);
  EXPECT_NE(february.find("after midnight"), std::string::npos);
}

// A call scope does not create Logs either.
TEST(TraceLog, ACallWithoutTheFolderCreatesNothing) {
  test::ScopedWorkDir dir(/*withLogs=*/false, /*withReceipts=*/false);
  {
    TraceCallScope call;
    WriteTrace("nothing to see", 5);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Only digit runs that pass the Luhn check and have a card length are masked, even inside tracks
// and tag lists. Here 15 and 16 digits are masked; 12, 17 and 20 are not. The first six and last
// four stay, with X between: 15 digits give five X, 16 give six.
TEST(TraceLog, CardNumbersAreMasked) {
  struct Case {
    std::string in, out, why;
  } cases[] = {
      {"PAN 4111111111111111 end", "PAN 411111XXXXXX1111 end", "Visa test number"},
      {"5454545454545454", "545454XXXXXX5454", "Mastercard test number"},
      {"371449635398431", "371449XXXXX8431", "Amex, 15 digits"},
      {"6011000990139424", "601100XXXXXX9424", "Discover"},
      {";4012888888881881=25121011234?", ";401288XXXXXX1881=25121011234?", "inside a track"},
      {"T5A:4111111111111111;", "T5A:411111XXXXXX1111;", "inside a tag list"},
      {"4111111111111112", "4111111111111112", "fails the Luhn check"},
      {"17120312345678901", "17120312345678901", "17 digits, not Luhn (a trace number)"},
      {"411111111111", "411111111111", "12 digits is too short"},
      {"41111111111111111111", "41111111111111111111", "20 digits is too long"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskCardNumbers(c.in), c.out) << c.why;
}

TEST(TraceLog, WrittenLinesNeverHoldACardNumber) {
  test::ScopedWorkDir dir;
  // Masking happens on the way into the file, so the raw track never reaches disk.
  WriteTrace("TRACK2 ;4111111111111111=2512101?");
  const std::string all = dir.ReadAll("Logs");
  EXPECT_EQ(all.find("4111111111111111"), std::string::npos);
  EXPECT_NE(all.find("411111XXXXXX1111"), std::string::npos);
}

TEST(TraceLog, TerminalSinkEchoesInHexOnlyWhenAsked) {
  // In these cases tab, newline and 0x07 pass as they are. 0x1C, 0x7F and 0xC3 become <1C>, <7F>
  // and <C3>.
  EXPECT_EQ(EchoForm(std::string("A\x1C\n", 3)), "A<1C>\n");
  EXPECT_EQ(EchoForm(std::string("\x07\t\x7F\xC3", 4)), "\x07\t<7F><C3>");

  test::ScopedWorkDir dir;
  debugEcho = false;
  // With debugEcho off, this text reaches neither stdout nor the log.
  TerminalLogSink("silent");
  EXPECT_EQ(dir.ReadAll("Logs"), "");
  debugEcho = true;
  testing::internal::CaptureStdout();
  TerminalLogSink("A\x1C\n");
  const std::string out = testing::internal::GetCapturedStdout();
  // debugEcho is global, so it is reset before the asserts can end the test early.
  debugEcho = false;
  EXPECT_EQ(out, "A<1C>\n");
  // The log gets the raw text, not the hex form, followed by "\r".
  EXPECT_NE(dir.ReadAll("Logs").find("[ZTINGENICO] A\x1C\n\r"), std::string::npos);
}

}  // namespace
}  // namespace zt

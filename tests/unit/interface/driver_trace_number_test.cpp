/*
 * Checks the 17-digit trace number. ComposeTraceNumber joins a two-digit year, the three-digit day
 * of the year, HHMMSS, three digits of milliseconds and a three-digit random part.
 * GenerateTraceNumber takes these from the platform clock, which the test pins and then releases.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "interface/trace_number.h"
#include "platform/platform.h"

namespace zt {
namespace {

// 30 May 2024 (day 151 of a leap year), 14:03:59 local time.
std::time_t PinnedTime() {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 4;
  t.tm_mday = 30;
  t.tm_hour = 14;
  t.tm_min = 3;
  t.tm_sec = 59;
  t.tm_isdst = -1;
  // tm_isdst -1 lets mktime decide daylight saving, so the pinned wall time stays 14:03:59 in any
  // zone.
  return std::mktime(&t);
}

TEST(TraceNumber, Composition) {
  const std::tm local = platform::LocalTime(PinnedTime());
  struct Case {
    int milliseconds;
    unsigned long random;
    std::string expected, why;
  } cases[] = {
      {7, 0, "24151140359007001", "three digits each, random part at least 1"},
      {999, 997, "24151140359999998", "largest milliseconds"},
      {0, 998, "24151140359000999", "random part at most 999"},
      {5, 999, "24151140359005001", "999 wraps to 1"},
  };
  // Traced from the cases: random 0 gives 001, 997 gives 998, 998 gives 999 and 999 gives 001. The
  // random part is therefore random % 999 + 1. The expected text starts 24, 151, 140359, then the
  // milliseconds padded to three digits.
  for (const Case& c : cases)
    EXPECT_EQ(ComposeTraceNumber(local, c.milliseconds, c.random), c.expected) << c.why;
}

TEST(TraceNumber, GeneratedNumberIsSeventeenDigitsOfTheCurrentTime) {
  platform::SetNowForTesting(PinnedTime());
  const std::string number = GenerateTraceNumber();
  // The clock is released before the asserts, so a failing ASSERT cannot leave it pinned for later
  // tests.
  platform::SetNowForTesting(std::nullopt);
  ASSERT_EQ(number.size(), 17u) << number;
  for (char c : number) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << number;
  EXPECT_EQ(number.substr(0, 11), "24151140359");
  EXPECT_NE(number.substr(14), "000") << "the random part runs from 1 to 999";
}

}  // namespace
}  // namespace zt

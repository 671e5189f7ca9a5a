#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "platform/platform.h"
#include "record/trace_number.h"
#include "support/pinned_clock.h"

namespace zt {
namespace {

// 30 May 2024 (day 151 of a leap year), 14:03:59 local time.
std::time_t PinnedTime() { return test::LocalMoment(2024, 5, 30, 14, 3, 59); }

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
  for (const Case& c : cases)
    EXPECT_EQ(ComposeTraceNumber(local, c.milliseconds, c.random), c.expected) << c.why;
}

TEST(TraceNumber, GeneratedNumberIsSeventeenDigitsOfTheCurrentTime) {
  std::string number;
  {
    test::PinnedClock clock(PinnedTime());
    number = GenerateTraceNumber();
  }
  ASSERT_EQ(number.size(), 17u) << number;
  for (char c : number) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << number;
  EXPECT_EQ(number.substr(0, 11), "24151140359");
  EXPECT_NE(number.substr(14), "000") << "the random part runs from 1 to 999";
}

}  // namespace
}  // namespace zt

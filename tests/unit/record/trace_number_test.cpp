#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "platform/platform.h"
#include "record/trace_number.h"
#include "text/text_helpers.h"
#include "support/pinned_clock.h"

namespace zt {
namespace {

// 30 May 2024 (day 151 of a leap year), 14:03:59 local time.
std::time_t PinnedTime() { return test::LocalMoment(2024, 5, 30, 14, 3, 59); }

TEST(TraceNumber, Composition) {
  const std::time_t earlyMorning = test::LocalMoment(2009, 1, 5, 1, 2, 3);
  const std::time_t lastSecond = test::LocalMoment(2100, 12, 31, 23, 59, 59);
  struct Case {
    std::time_t moment;
    int milliseconds;
    unsigned long random;
    std::string expected, why;
  } cases[] = {
      {PinnedTime(), 7, 0, "24151140359007001", "three digits each, random part at least 1"},
      {PinnedTime(), 999, 997, "24151140359999998", "largest milliseconds"},
      {PinnedTime(), 0, 998, "24151140359000999", "random part at most 999"},
      {PinnedTime(), 5, 999, "24151140359005001", "999 wraps to 1"},
      {earlyMorning, 42, 41, "09005010203042042", "leading zeros in every time field"},
      {lastSecond, 0, 0, "00365235959000001", "year 2100 is no leap year; its year field is 00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ComposeTraceNumber(platform::LocalTime(c.moment), c.milliseconds, c.random),
              c.expected)
        << c.why;
}

// A number that passed the Luhn check would be masked as a card number in the trace, the
// operator's files and the gateway's journal. Every random part at every millisecond of a few
// moments: none passes, and moving off a passing one keeps the number unique to its inputs' time.
TEST(TraceNumber, NoNumberPassesTheLuhnCheck) {
  int moved = 0;
  for (const std::time_t moment : {PinnedTime(), test::LocalMoment(2031, 12, 31, 23, 59, 59),
                                   test::LocalMoment(2025, 2, 1, 0, 0, 0)}) {
    const std::tm local = platform::LocalTime(moment);
    for (int ms = 0; ms < 1000; ++ms) {
      for (unsigned long random = 0; random < 999; ++random) {
        const std::string number = ComposeTraceNumber(local, ms, random);
        ASSERT_EQ(number.size(), 17u);
        ASSERT_FALSE(LuhnValid(number)) << number;
        moved += number.substr(14) != std::string(3 - std::to_string(random + 1).size(), '0') +
                                          std::to_string(random + 1);
      }
    }
  }
  EXPECT_GT(moved, 0) << "some numbers did pass and were moved on";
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

// Numbers made in the same second differ in their random part: a generator seeded from the
// time on each call would give them all one suffix.
TEST(TraceNumber, NumbersOfOneSecondDifferInTheirRandomPart) {
  test::PinnedClock clock(PinnedTime());
  std::set<std::string> suffixes;
  for (int i = 0; i < 20; ++i) suffixes.insert(GenerateTraceNumber().substr(14));
  EXPECT_GT(suffixes.size(), 1u);
}

}  // namespace
}  // namespace zt

/*
 * Checks the platform helpers one at a time: the pause scale read from the environment, result
 * blocks, the kept event report, the UTC offset, the pinned clock and serial port naming. The
 * tests share no order. The pinned-clock test sets the clock back to the real one before it ends,
 * so later tests see the real time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace zt::platform {
namespace {

TEST(Platform, PauseScaleComesFromTheSetting) {
  // The test runner sets ZTINGENICO_PAUSE_SCALE=0.01; pauses scale, zero stays zero.
  const char* v = std::getenv("ZTINGENICO_PAUSE_SCALE");
  // With no setting the scale is 1.0, so Scaled(800) counts 800 * 1000 = 800000. With 0.01 it
  // counts 8000.
  const double expected = v ? std::strtod(v, nullptr) : 1.0;
  EXPECT_DOUBLE_EQ(PauseScale(), expected);
  EXPECT_EQ(Scaled(800).count(), static_cast<long long>(800 * 1000 * expected));
  EXPECT_EQ(Scaled(0).count(), 0);
  // A negative length clamps to zero rather than giving a negative duration.
  EXPECT_EQ(Scaled(-5).count(), 0);
}

TEST(Platform, ResultBlocksHoldTheTextAndItsTerminator) {
  char* block = AllocateResultBlock("abc", 3);
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "abc");
  ReleaseResultBlock(block);
  // An empty text still gets a real block holding only the terminator, so a caller never receives
  // null for an empty result.
  char* empty = AllocateResultBlock("", 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], '\0');
  ReleaseResultBlock(empty);
}

TEST(Platform, EventReportIsKept) {
  ReportEvent("Zentrip Receiver", "{\"workstation\":\"W1\"}");
  EXPECT_EQ(LastEventReport(), "{\"workstation\":\"W1\"}");
}

TEST(Platform, UtcOffsetInMinutes) {
  // Compared with the zone the process runs in: the offset plus the UTC time is the local time.
  for (std::time_t t : {std::time_t{0}, std::time_t{1735689599} /* 2024-12-31 23:59:59Z */,
                        std::time_t{1717077839}}) {
    const std::tm local = LocalTime(t);
    // The offset in minutes times 60 gives seconds. UTC read at t plus that offset must show the
    // same wall clock as local time at t. Comparing tm_yday as well catches an offset that moves
    // the time across midnight.
    const std::tm shifted = UtcTime(t + UtcOffsetMinutes(t) * 60);
    EXPECT_EQ(local.tm_hour, shifted.tm_hour);
    EXPECT_EQ(local.tm_min, shifted.tm_min);
    EXPECT_EQ(local.tm_yday, shifted.tm_yday);
  }
}

TEST(Platform, PinnedClock) {
  SetNowForTesting(std::time_t{86400});
  EXPECT_EQ(Now(), 86400);
  SetNowForTesting(std::nullopt);
  // Once unpinned, Now follows the real clock, which is far past one day after the epoch.
  EXPECT_GT(Now(), 86400);
}

TEST(Platform, SerialNamesMapToDevices) {
  struct Case {
    const char* name;
    const char* posix;
    const char* windows;
    const char* why;
  };
  const Case cases[] = {
      {"COM1", "/dev/ttyS0", "\\\\.\\COM1", "the first port"},
      {"COM5", "/dev/ttyS4", "\\\\.\\COM5", "ports count from one"},
      {"COM12", "/dev/ttyS11", "\\\\.\\COM12", "two digits open only through the device namespace"},
      {"/dev/pts/3", "/dev/pts/3", "/dev/pts/3", "a device path is taken as it is"},
      {"\\\\.\\COM3", "\\\\.\\COM3", "\\\\.\\COM3", "so is a device namespace name"},
      {"COMX", "COMX", "COMX", "not a number"},
      {"COM0", "COM0", "COM0", "there is no port zero"},
      {"COM1000", "COM1000", "COM1000", "more than three digits"},
  };
#ifdef _WIN32
  const bool windows = true;
#else
  const bool windows = false;
#endif
  // Only the expectation for the platform being built is checked. A "COM" name with 1 to 3 digits
  // and a number above zero maps by its number, so COM5 becomes /dev/ttyS4 on POSIX and \\.\COM5
  // on Windows. Any other name is passed through unchanged.
  for (const Case& c : cases)
    EXPECT_EQ(SerialDevicePath(c.name), windows ? c.windows : c.posix) << c.why;
}

}  // namespace
}  // namespace zt::platform

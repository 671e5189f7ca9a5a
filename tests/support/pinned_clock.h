// A fixed "now" for the library's clock, for tests whose expected texts hold the date or time.
#pragma once

#include <ctime>
#include <optional>

#include "platform/platform.h"

namespace zt::test {

// The moment of a local date and time (month 1-12).
inline std::time_t LocalMoment(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Pins the library's clock for the life of the object.
class PinnedClock {
 public:
  explicit PinnedClock(std::time_t moment) { platform::SetNowForTesting(moment); }
  ~PinnedClock() { platform::SetNowForTesting(std::nullopt); }
  PinnedClock(const PinnedClock&) = delete;
  PinnedClock& operator=(const PinnedClock&) = delete;
};

}  // namespace zt::test

#include "record/trace_number.h"

#include <mutex>
#include <random>

#include "platform/platform.h"

namespace zt {

namespace {
constexpr unsigned long kRandomRange = 999;

// `value` as at least `width` decimal digits, with leading zeros.
void AppendDigits(std::string& out, unsigned long value, std::size_t width) {
  char digits[24];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (n < width) out.append(width - n, '0');
  while (n > 0) out += digits[--n];
}

unsigned long Field(int value) { return value < 0 ? 0 : static_cast<unsigned long>(value); }
}  // namespace

std::string ComposeTraceNumber(const std::tm& local, int utcMilliseconds, unsigned long random) {
  // strftime's "%y%j%H%M%S" of a local time, then the milliseconds and the random part, each
  // with leading zeros; written digit by digit, which costs a fraction of strftime.
  std::string number;
  number.reserve(17);
  AppendDigits(number, Field(local.tm_year % 100 + 100) % 100, 2);
  AppendDigits(number, Field(local.tm_yday + 1), 3);
  AppendDigits(number, Field(local.tm_hour), 2);
  AppendDigits(number, Field(local.tm_min), 2);
  AppendDigits(number, Field(local.tm_sec), 2);
  AppendDigits(number, Field(utcMilliseconds % 1000), 3);
  AppendDigits(number, random % kRandomRange + 1, 3);
  return number;
}

std::string GenerateTraceNumber() {
  // Seeded once per process, from the time and the system's entropy source when there is one:
  // seeding on each call from the time alone would give every call within one second the same
  // suffix, and seeding from the entropy source on each call costs more than the rest of a
  // card-not-present call's own work.
  static std::mutex generatorMutex;
  static std::mt19937 generator = [] {
    unsigned long entropy = 0;
    try {
      entropy = std::random_device()();
    } catch (...) {
      // No entropy source: the time and the milliseconds still vary the number.
    }
    std::seed_seq seed{static_cast<unsigned long>(std::time(nullptr)), entropy};
    return std::mt19937(seed);
  }();
  unsigned long random;
  {
    std::lock_guard<std::mutex> lock(generatorMutex);
    random = generator();
  }
  const std::time_t now = platform::Now();
  return ComposeTraceNumber(platform::LocalTime(now), platform::UtcMilliseconds(), random);
}

}  // namespace zt

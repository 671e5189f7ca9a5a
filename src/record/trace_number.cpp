#include "record/trace_number.h"

#include <mutex>
#include <random>

#include "platform/platform.h"
#include "text/text_helpers.h"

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
  // A number that passed the Luhn check would look like a card number: every log, file and
  // journal that masks card numbers would hide the one key that settles an unknown outcome.
  // Moving the random part on by one changes the check's sum by a value no multiple of ten
  // (the last digit moves by one, or a carry moves several digits by amounts that never cancel
  // to a multiple of ten), so one step always leaves the check; the loop only guards that.
  unsigned long part = random % kRandomRange;
  for (;;) {
    std::string candidate = number;
    AppendDigits(candidate, part + 1, 3);
    if (!LuhnValid(candidate)) return candidate;
    part = (part + 1) % kRandomRange;
  }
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

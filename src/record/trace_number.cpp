#include "record/trace_number.h"

#include <cstdio>
#include <random>

#include "platform/platform.h"

namespace zt {

namespace {
const char kTracePattern[] = "%y%j%H%M%S";
constexpr unsigned long kRandomRange = 999;
}  // namespace

std::string ComposeTraceNumber(const std::tm& local, int utcMilliseconds, unsigned long random) {
  char tail[8];
  std::snprintf(tail, sizeof tail, "%03d%03lu", utcMilliseconds % 1000, random % kRandomRange + 1);
  return platform::FormatTime(local, kTracePattern) + tail;
}

std::string GenerateTraceNumber() {
  // Seeded on each call. The time alone would give every call within one second the same
  // suffix, so the seed mixes in the system's entropy source when there is one.
  const std::time_t now = platform::Now();
  unsigned long entropy = 0;
  try {
    entropy = std::random_device()();
  } catch (...) {
    // No entropy source: the time and the milliseconds still vary the number.
  }
  std::seed_seq seed{static_cast<unsigned long>(now), entropy};
  std::mt19937 generator(seed);
  return ComposeTraceNumber(platform::LocalTime(now), platform::UtcMilliseconds(), generator());
}

}  // namespace zt

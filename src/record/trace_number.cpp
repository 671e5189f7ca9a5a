#include "record/trace_number.h"

#include <cstdio>
#include <mutex>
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

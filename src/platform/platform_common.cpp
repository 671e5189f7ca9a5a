// The parts of the platform layer that standard C++ covers on every platform.
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/pause_ledger.h"
#include "platform/platform.h"

namespace zt::platform {
namespace {

std::mutex clockMutex;
std::optional<std::time_t> pinnedNow;

double ReadPauseScale() {
  const char* v = std::getenv("ZTINGENICO_PAUSE_SCALE");
  if (!v || !*v) return 1.0;
  char* end = nullptr;
  const double d = std::strtod(v, &end);
  if (end == v || !(d >= 0.0) || d > 1000.0) return 1.0;
  return d;
}

}  // namespace

double PauseScale() {
  static const double scale = ReadPauseScale();
  return scale;
}

std::chrono::microseconds Scaled(int milliseconds) {
  if (milliseconds <= 0) return std::chrono::microseconds(0);
  return std::chrono::microseconds(static_cast<long long>(milliseconds * 1000.0 * PauseScale()));
}

void Pause(int milliseconds) {
  const auto d = Scaled(milliseconds);
  NotePause(d);
  if (d.count() <= 0) return;
  // Until the deadline has passed: where the system sleeps in whole milliseconds (mingw's
  // sleep_for), a shorter wait would otherwise end at once.
  const auto until = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_until(until);
}

std::string Setting(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : fallback;
}

std::time_t Now() {
  std::lock_guard<std::mutex> lock(clockMutex);
  return pinnedNow ? *pinnedNow : std::time(nullptr);
}

void SetNowForTesting(std::optional<std::time_t> t) {
  std::lock_guard<std::mutex> lock(clockMutex);
  pinnedNow = t;
}

int UtcMilliseconds() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return static_cast<int>(ms % 1000);
}

std::string FormatTime(const std::tm& t, const std::string& pattern) {
  char buffer[80];
  const std::size_t n = std::strftime(buffer, sizeof buffer, pattern.c_str(), &t);
  return std::string(buffer, n);
}

int UtcOffsetMinutes(std::time_t t) {
  // Compare the broken-down local and UTC times as calendar values; this is right across the
  // turn of the year and for zones with half or quarter hours.
  std::tm local = LocalTime(t);
  std::tm utc = UtcTime(t);
  auto daysFromCivil = [](int y, int m, int d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
  };
  auto minutes = [&](const std::tm& x) {
    return static_cast<long long>(daysFromCivil(x.tm_year + 1900, x.tm_mon + 1, x.tm_mday)) *
               1440 +
           x.tm_hour * 60 + x.tm_min;
  };
  return static_cast<int>(minutes(local) - minutes(utc));
}

int ComPortNumber(const std::string& port) {
  if (port.size() < 4 || port.size() > 6 || port.compare(0, 3, "COM") != 0) return 0;
  const std::string digits = port.substr(3);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::atoi(digits.c_str());
}

bool AppendToFile(const std::string& path, const std::string& bytes) {
  OwnerOnlyFile file;
  return file.Open(path, WriteMode::kAppend) && file.Write(bytes.data(), bytes.size());
}

}  // namespace zt::platform

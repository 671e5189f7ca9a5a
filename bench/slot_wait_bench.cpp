// How long a flow waiting on a response slot idles after the answer has arrived: the slot wait
// (wakes on the store) against a plain read-then-sleep poll with the same 800 ms interval.
// Prints both mean latencies and their ratio, measured in one run.
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "record/property_slots.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kIntervalMs = 800;
constexpr long kSlot = 23;

// Stores an answer after `delay` and returns the store time.
Clock::time_point StoreLater(std::chrono::milliseconds delay, std::thread* t) {
  const auto when = Clock::now() + delay;
  *t = std::thread([when] {
    std::this_thread::sleep_until(when);
    zt::propertySlots().Store(kSlot, "<MESSAGE_ID>23</MESSAGE_ID>");
  });
  return when;
}

double WakeLatencyMs(std::chrono::milliseconds delay) {
  std::thread t;
  const auto stored = StoreLater(delay, &t);
  zt::propertySlots().Poll(kSlot, 10, kIntervalMs);
  const auto got = Clock::now();
  t.join();
  return std::chrono::duration<double, std::milli>(got - stored).count();
}

double SleepLatencyMs(std::chrono::milliseconds delay) {
  std::thread t;
  const auto stored = StoreLater(delay, &t);
  for (int i = 0; i < 10; ++i) {
    if (!zt::propertySlots().Take(kSlot).empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kIntervalMs));
  }
  const auto got = Clock::now();
  t.join();
  return std::chrono::duration<double, std::milli>(got - stored).count();
}

}  // namespace

int main() {
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> delayMs(50, 1500);
  const int rounds = 8;
  double wake = 0, sleep = 0;
  for (int i = 0; i < rounds; ++i) {
    const std::chrono::milliseconds d(delayMs(rng));
    wake += WakeLatencyMs(d);
    sleep += SleepLatencyMs(d);
  }
  wake /= rounds;
  sleep /= rounds;
  std::printf("answer-to-flow latency, mean of %d rounds (answers after 50..1500 ms):\n", rounds);
  std::printf("  slot wait (wakes on store): %8.2f ms\n", wake);
  std::printf("  read-then-sleep 800 ms:     %8.2f ms\n", sleep);
  std::printf("  ratio sleep/wait:           %8.1f\n", wake > 0 ? sleep / wake : 0.0);
  return 0;
}

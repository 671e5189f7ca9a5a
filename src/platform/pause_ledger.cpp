/*
 * Keeps the recorded pauses in one process-wide list behind a mutex. NotePause appends only while
 * the atomic flag is on, and PauseLedger returns a copy, so a reader never sees the list change
 * under it.
 */
#include "platform/pause_ledger.h"

#include <atomic>
#include <mutex>

namespace zt::platform {
namespace {

std::atomic<bool> recording{false};
std::mutex ledgerMutex;
std::vector<PauseEntry>& Entries() {
  // Never destroyed: a pause on another thread during process exit must find it.
  static auto* entries = new std::vector<PauseEntry>;
  return *entries;
}

}  // namespace

void RecordPauses(bool on) { recording = on; }

void ClearPauseLedger() {
  std::lock_guard<std::mutex> lock(ledgerMutex);
  Entries().clear();
}

std::vector<PauseEntry> PauseLedger() {
  std::lock_guard<std::mutex> lock(ledgerMutex);
  return Entries();
}

void NotePause(std::chrono::microseconds length) {
  if (length.count() <= 0 || !recording.load(std::memory_order_relaxed)) return;
  // Taken before the lock, so waiting for the mutex does not make the start later; Pause() calls
  // this before it sleeps.
  const auto start = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(ledgerMutex);
  Entries().push_back({start, length});
}

}  // namespace zt::platform

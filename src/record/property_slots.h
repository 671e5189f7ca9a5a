// Process-wide response slots: the latest answer text of each terminal message. The terminal
// callback (reader thread) stores, the flows (host thread) read; one lock guards them all so a
// reader never sees a partly written text, and a condition variable lets a flow wake as soon
// as the slot it waits for is stored.
#pragma once

#include <atomic>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <string>

namespace ztIngenicoFuncs {
class MyZtIngenicoFuncs;
}

namespace zt {

class PropertySlots {
 public:
  // Copies the slot of `index` and empties it.
  std::string Take(long index);
  // Replaces the slot's text; returns what the slot now holds.
  std::string Store(long index, std::string value);
  // Empties every slot but those of 24, 61 and 62.
  void Clear();
  // Copy without emptying (tests and diagnostics).
  std::string Peek(long index);

  // Waits until one of `indexes` holds a non-empty text, or `waitMs` (before the pause scale)
  // has passed. Returns true when a slot holds a text. Reads nothing.
  bool WaitForAny(std::initializer_list<long> indexes, int waitMs);

  // The common flow poll: up to `reads` reads of `index`, waiting up to `intervalMs` after each
  // empty read but waking at once when the slot is stored. Returns the text, or "" after
  // `reads` empty reads.
  std::string Poll(long index, int reads, int intervalMs);

 private:
  static int SlotFor(long index);
  enum { kSlotCount = 18 };
  std::mutex mutex_;
  std::condition_variable stored_;
  std::string slots_[kSlotCount];
};

PropertySlots& propertySlots();

// The instance on which the last exported member function was called.
extern std::atomic<ztIngenicoFuncs::MyZtIngenicoFuncs*> currentInstance;
void RecordInstance(ztIngenicoFuncs::MyZtIngenicoFuncs* instance);

}  // namespace zt

// Process-wide response slots: the latest answer text of each terminal message. The terminal
// callback (reader thread) stores, the flows (host thread) read; one lock guards them all so a
// reader never sees a partly written text, and a condition variable lets a flow wake as soon
// as the slot it waits for is stored, or as soon as the link to the PIN pad is lost: no answer
// can come then.
#pragma once

#include <atomic>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <string>

#include "text/secure_string.h"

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

  // Waits until one of `indexes` holds a non-empty text, the link is lost, or `waitMs` (before
  // the pause scale) has passed. Returns true when a slot holds a text. Reads nothing.
  bool WaitForAny(std::initializer_list<long> indexes, int waitMs);

  // The common flow poll: up to `reads` reads of `index`, waiting up to `intervalMs` after each
  // empty read but waking at once when the slot is stored. Returns the text, or "" after
  // `reads` empty reads or as soon as the slot is empty while the link is lost.
  std::string Poll(long index, int reads, int intervalMs);

  // The link to the PIN pad. The terminal layer reports a new link before connecting (and when
  // it is up) and a lost one from its disconnect notification, which comes after every message
  // the link delivered: answers that arrived before the loss are in their slots by then.
  void NoteLinkUp();
  void NoteLinkLost();
  bool LinkLost();

 private:
  static int SlotFor(long index);
  enum { kSlotCount = 18 };
  std::mutex mutex_;
  std::condition_variable stored_;
  std::string slots_[kSlotCount];
  bool linkLost_ = false;
};

PropertySlots& propertySlots();

// The instance on which the last exported member function was called.
extern std::atomic<ztIngenicoFuncs::MyZtIngenicoFuncs*> currentInstance;
void RecordInstance(ztIngenicoFuncs::MyZtIngenicoFuncs* instance);

}  // namespace zt

// The pauses the library asked for, kept for a benchmark that needs to know how much of a call's
// time was fixed waiting. Off unless switched on, so a host process keeps nothing; while on,
// every pause made through Pause() is recorded with its start and its scaled length.
#pragma once

#include <chrono>
#include <vector>

namespace zt::platform {

struct PauseEntry {
  std::chrono::steady_clock::time_point start;
  std::chrono::microseconds length;  // as asked for, after the pause scale
};

// Switches recording on or off; switching does not clear what is held.
void RecordPauses(bool on);
// Forgets what is held (at the start of the call to be measured).
void ClearPauseLedger();
// The pauses recorded since the last clear, in the order they were made.
std::vector<PauseEntry> PauseLedger();

// Called by Pause() for every pause it makes; a pause of no length is not one.
void NotePause(std::chrono::microseconds length);

}  // namespace zt::platform

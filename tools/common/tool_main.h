// What the simulator programs share: reading a port option and running until Ctrl-C or a
// termination signal.
#pragma once

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace zt::sim {

// A TCP port from its decimal text: 0 (any free port) to 65535, nothing else.
inline bool ReadPort(const char* text, int* port) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 65535) return false;
  *port = static_cast<int>(value);
  return true;
}

// Returns after SIGINT or SIGTERM.
inline void WaitUntilInterrupted() {
  static std::atomic<bool> interrupted{false};
  std::signal(SIGINT, [](int) { interrupted = true; });
  std::signal(SIGTERM, [](int) { interrupted = true; });
  while (!interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

}  // namespace zt::sim

// Running a cpp-httplib server in the background, for the simulators that serve HTTP.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace zt::sim {

// The listening socket's options. cpp-httplib's default sets SO_REUSEPORT, with which a second
// simulator binds a port the first one listens on and the kernel splits the connections between
// two ledgers; without it the second bind fails. SO_REUSEADDR alone still allows a restart
// while the last run's connections linger in TIME_WAIT, and does not share a listening port on
// Linux. On Windows SO_EXCLUSIVEADDRUSE keeps others from binding over us.
inline void ExclusiveListenSocket(socket_t sock) {
  int yes = 1;
#ifdef _WIN32
  setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
             sizeof yes);
#else
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
}

// Binds `server` to host:wantedPort (0: any free port) and runs its accept loop on `thread`.
// Returns the bound port, or -1 when the port cannot be had (another program listens there).
// It returns only once the loop runs, because stop() takes effect on a running server only.
inline int ServeInBackground(httplib::Server& server, const std::string& host, int wantedPort,
                             std::thread* thread) {
  constexpr int kStartPolls = 500;
  constexpr int kStartPollMs = 10;
  server.set_socket_options(ExclusiveListenSocket);
  int port = -1;
  if (wantedPort == 0) {
    port = server.bind_to_any_port(host);
  } else if (server.bind_to_port(host, wantedPort)) {
    port = wantedPort;
  }
  if (port <= 0) return -1;
  *thread = std::thread([&server] { server.listen_after_bind(); });
  for (int i = 0; i < kStartPolls && !server.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(kStartPollMs));
  return port;
}

}  // namespace zt::sim

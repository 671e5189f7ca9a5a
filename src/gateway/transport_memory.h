// libcurl's process-wide set-up, with memory functions that wipe every block before it is freed
// (platform/wiping_heap.h): the request text, the reply and, where libcurl uses OpenSSL, the TLS
// records they travel in, leave nothing behind in freed memory.
#pragma once

namespace zt {

// Installs the memory functions and initialises libcurl, once per process; later calls return
// the first answer. False when libcurl could not be initialised. When OpenSSL was already in use
// in the process (the host's own TLS), OpenSSL keeps its own functions: the call still succeeds
// and TransportMemoryWiped() says so.
bool InitTransportLibraries();

// Whether every TLS and HTTP buffer goes through the wiping functions (false until the first
// InitTransportLibraries, and where OpenSSL refused them).
bool TransportMemoryWiped();

}  // namespace zt

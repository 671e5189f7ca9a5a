// libcurl's process-wide set-up, with memory functions that wipe every block before it is freed
// (platform/wiping_heap.h): the request text, the reply and, where libcurl uses OpenSSL, the TLS
// records they travel in, leave nothing behind in freed memory.
#pragma once

namespace zt {

// Installs the memory functions and initialises libcurl, once per process; later calls return
// the first answer. False when libcurl could not be initialised.
bool InitTransportLibraries();

// Why the transfer buffers are not all wiped, or nullptr when they are: OpenSSL was in use in
// the process before the library's first post (the host's own TLS) and kept its own functions,
// or the library could not stay loaded to serve them. nullptr before the first
// InitTransportLibraries.
const char* TransportMemoryNotWiped();

}  // namespace zt

// libcurl takes its memory functions only in curl_global_init_mem, before anything else of it
// runs; OpenSSL takes them only before its first allocation in the process (CRYPTO_set_mem_
// functions refuses them after that). Both are process-wide and outlive a dlclose of this
// library, so the library stays loaded once it has handed them over.
#include <curl/curl.h>
#ifdef ZT_CURL_USES_OPENSSL
#include <openssl/crypto.h>
#endif

#include <cstring>

#include "gateway/transport_memory.h"
#include "platform/module_worker.h"
#include "platform/wiping_heap.h"

namespace zt {
namespace {

void* CurlMalloc(size_t size) { return platform::AllocateBlock(size); }
void CurlFree(void* block) { platform::ReleaseBlock(block); }
void* CurlRealloc(void* block, size_t size) { return platform::ResizeBlock(block, size); }

char* CurlStrdup(const char* text) {
  const size_t length = std::strlen(text) + 1;
  void* copy = platform::AllocateBlock(length);
  if (copy) std::memcpy(copy, text, length);
  return static_cast<char*>(copy);
}

void* CurlCalloc(size_t count, size_t size) {
  if (size && count > static_cast<size_t>(-1) / size) return nullptr;
  void* block = platform::AllocateBlock(count * size);
  if (block) std::memset(block, 0, count * size);
  return block;
}

#ifdef ZT_CURL_USES_OPENSSL
void* SslMalloc(size_t size, const char*, int) { return platform::AllocateBlock(size); }
void* SslRealloc(void* block, size_t size, const char*, int) {
  return platform::ResizeBlock(block, size);
}
void SslFree(void* block, const char*, int) { platform::ReleaseBlock(block); }
#endif

struct Setup {
  bool curl = false;
  const char* notWiped = nullptr;  // why not, as the trace says it
};

Setup Initialise() {
  Setup setup;
  if (!platform::KeepModuleForCallbacks()) {
    // Without the library staying loaded, the functions could not be handed over safely.
    setup.curl = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
    setup.notWiped = "THE LIBRARY CANNOT STAY LOADED";
    return setup;
  }
#ifdef ZT_CURL_USES_OPENSSL
  if (CRYPTO_set_mem_functions(SslMalloc, SslRealloc, SslFree) != 1)
    setup.notWiped = "OPENSSL WAS IN USE BEFORE THE LIBRARY";
#endif
  setup.curl = curl_global_init_mem(CURL_GLOBAL_ALL, CurlMalloc, CurlFree, CurlRealloc,
                                    CurlStrdup, CurlCalloc) == CURLE_OK;
  return setup;
}

// Made once (thread-safe since libcurl 7.84, which we build with) and never undone: the
// process's end frees it.
const Setup& TheSetup() {
  static const Setup setup = Initialise();
  return setup;
}

}  // namespace

bool InitTransportLibraries() { return TheSetup().curl; }

const char* TransportMemoryNotWiped() { return TheSetup().notWiped; }

}  // namespace zt

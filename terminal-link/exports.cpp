// zt-terminal-link's exported names: the built-in terminal library's operations under the names
// a terminal library exports them by, with C linkage and the C calling convention.
#include <cstdint>

#include "terminal_library/link_library.h"

#if defined(_WIN32)
#define ZT_TERMINAL_EXPORT __declspec(dllexport)
#else
#define ZT_TERMINAL_EXPORT __attribute__((visibility("default")))
#endif

using zt::RbaCommSettings;
using zt::RbaCommTimeouts;
using zt::RbaLogCallback;
using zt::RbaMessageCallback;
using zt::RbaNotify;

// Each operation, exported under its name, goes to the built-in implementation's table.
#define ZT_EXPORT_OPERATION(name, parameters, arguments)        \
  ZT_TERMINAL_EXPORT int32_t ZT_TERMINAL_CALL name parameters { \
    return zt::link_library::Operations().name arguments;       \
  }

extern "C" {
ZT_TERMINAL_OPERATIONS(ZT_EXPORT_OPERATION)
}  // extern "C"

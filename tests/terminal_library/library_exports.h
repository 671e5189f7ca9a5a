/* How the test terminal libraries export their operations: by name, with C linkage and the
 * calling convention the product expects of a maker's library. Included from C and C++. */
#pragma once

#if defined(_WIN32)
#define EXPORT __declspec(dllexport)
#define CALL __cdecl
#else
#define EXPORT __attribute__((visibility("default")))
#define CALL
#endif

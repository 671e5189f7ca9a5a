// Pseudo-terminals exist only on POSIX systems. Tests of the serial link over one are skipped
// on Windows, where the serial link needs a real (or virtual) COM port.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#define ZT_SKIP_WITHOUT_PSEUDO_TERMINALS() GTEST_SKIP() << "no pseudo-terminals on Windows"
#else
#define ZT_SKIP_WITHOUT_PSEUDO_TERMINALS() static_cast<void>(0)
#endif

// The loaded terminal library: a shared library that exports the operations of
// terminal_library.h by their names with C linkage, bound at run time. Opening and looking up
// go through the platform's shared-library loading.
#pragma once

#include <string>

#include "terminal_library/terminal_library.h"

namespace zt {

// Opens the library at `path` (a path, or a file name for the platform's search) and binds
// every operation by its exact name. True with *operations filled when all are found. Otherwise
// false with *failure saying why (the library could not be opened, or the first name it lacks),
// the library closed again and *operations untouched: never half bound.
bool LoadTerminalLibrary(const std::string& path, TerminalOperations* operations,
                         std::string* failure);

}  // namespace zt

#include "terminal_library/loaded_library.h"

#include "platform/platform.h"

namespace zt {
namespace {

// Binds one operation by its name; false when the library lacks it.
template <typename Operation>
bool Bind(void* library, const char* name, Operation* operation, std::string* missing) {
  void* symbol = platform::LibrarySymbol(library, name);
  if (!symbol) {
    *missing = name;
    return false;
  }
  // A data pointer to a function pointer: what the platform's look-up gives for a function.
  *operation = reinterpret_cast<Operation>(symbol);
  return true;
}

}  // namespace

bool LoadTerminalLibrary(const std::string& path, TerminalOperations* operations,
                         std::string* failure) {
  std::string error;
  void* library = platform::OpenLibrary(path, &error);
  if (!library) {
    *failure = "cannot be opened: " + error;
    return false;
  }
  TerminalOperations bound{};
  std::string missing;
  // The member and the exported name are the same word.
#define ZT_BIND(name, parameters, arguments) &&Bind(library, #name, &bound.name, &missing)
  const bool complete = true ZT_TERMINAL_OPERATIONS(ZT_BIND);
#undef ZT_BIND
  if (!complete) {
    platform::CloseLibrary(library);
    *failure = "lacks " + missing;
    return false;
  }
  *operations = bound;
  return true;
}

}  // namespace zt

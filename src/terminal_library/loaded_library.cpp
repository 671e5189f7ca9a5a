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
#define ZT_BIND(name) Bind(library, #name, &bound.name, &missing)
  const bool complete =
      ZT_BIND(RBA_SDK_SetDefaultLogLevel) && ZT_BIND(RBA_SDK_SetModuleLogLevel) &&
      ZT_BIND(RBA_SDK_SetTraceOutputFormatOption) && ZT_BIND(RBA_SDK_SetLogCallBack) &&
      ZT_BIND(RBA_SDK_Initialize) && ZT_BIND(RBA_SDK_Shutdown) &&
      ZT_BIND(RBA_SDK_SetCommTimeouts) && ZT_BIND(RBA_SDK_SetMessageCallBack) &&
      ZT_BIND(RBA_SDK_SetNotifyRbaConnected) && ZT_BIND(RBA_SDK_SetNotifyRbaDisconnected) &&
      ZT_BIND(RBA_SDK_Connect) && ZT_BIND(RBA_SDK_Disconnect) && ZT_BIND(RBA_SDK_SetParam) &&
      ZT_BIND(RBA_SDK_AddParam) && ZT_BIND(RBA_SDK_ResetParam) &&
      ZT_BIND(RBA_SDK_ProcessMessage) && ZT_BIND(RBA_SDK_GetParamLen) &&
      ZT_BIND(RBA_SDK_GetParam) && ZT_BIND(RBA_SDK_AddTagParam) &&
      ZT_BIND(RBA_SDK_GetTagParamLen) && ZT_BIND(RBA_SDK_GetTagParam);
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

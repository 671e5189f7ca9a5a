#include <windows.h>

#include <new>

#include "platform/module_worker.h"

namespace zt::platform {
namespace {

struct WorkerStart {
  WorkerEntry entry;
  void* argument;
  HMODULE module;
};

DWORD WINAPI WorkerMain(LPVOID parameter) {
  const WorkerStart start = *static_cast<WorkerStart*>(parameter);
  delete static_cast<WorkerStart*>(parameter);
  start.entry(start.argument);
  // Drops the worker's reference and ends the thread in one system call: when that was the
  // last reference the DLL goes, and no code of it runs after.
  FreeLibraryAndExitThread(start.module, 0);
}

}  // namespace

bool KeepModuleForCallbacks() { return true; }

bool StartModuleWorker(WorkerEntry entry, void* argument) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&StartModuleWorker), &module))
    return false;
  auto* start = new (std::nothrow) WorkerStart{entry, argument, module};
  if (!start) {
    FreeLibrary(module);
    return false;
  }
  HANDLE thread = CreateThread(nullptr, 0, WorkerMain, start, 0, nullptr);
  if (!thread) {
    delete start;
    FreeLibrary(module);
    return false;
  }
  CloseHandle(thread);
  return true;
}

}  // namespace zt::platform

#include <dlfcn.h>
#include <link.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/module_worker.h"

namespace zt::platform {
namespace {

struct Workers {
  std::mutex mutex;
  std::condition_variable ended;
  int running = 0;
  bool resident = false;
  bool exitWaitRegistered = false;
};

// Never destroyed: a worker still signals through it while the process exits.
Workers& State() {
  static auto* state = new Workers;
  return *state;
}

// Marks the object that holds this code resident. The main program cannot be unloaded, so code
// linked into it needs nothing; a shared library asks the loader for RTLD_NODELETE on itself.
bool MakeResident() {
  Dl_info info{};
  link_map* self = nullptr;
  if (!dladdr1(reinterpret_cast<void*>(&StartModuleWorker), &info, reinterpret_cast<void**>(&self),
               RTLD_DL_LINKMAP) ||
      !self)
    return false;
  if (!self->l_prev) return true;  // the main program is first in the loader's list
  void* handle = dlopen(self->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  if (!handle) return false;
  dlclose(handle);  // drops only the count this call added; the resident mark stays
  return true;
}

// At exit, let running workers finish before the library's objects are destroyed: they use
// them, and exit() leaves them running. Their steps are bounded by pauses and link time-outs.
void AwaitWorkersAtExit() {
  Workers& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  s.ended.wait(lock, [&s] { return s.running == 0; });
}

}  // namespace

bool KeepModuleForCallbacks() {
  Workers& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.resident) s.resident = MakeResident();
  return s.resident;
}

bool StartModuleWorker(WorkerEntry entry, void* argument) {
  Workers& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.resident) s.resident = MakeResident();
    if (!s.resident) return false;
    if (!s.exitWaitRegistered) s.exitWaitRegistered = std::atexit(AwaitWorkersAtExit) == 0;
    if (!s.exitWaitRegistered) return false;
    ++s.running;
  }
  try {
    std::thread([entry, argument] {
      entry(argument);
      Workers& state = State();
      std::lock_guard<std::mutex> lock(state.mutex);
      --state.running;
      state.ended.notify_all();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(s.mutex);
    --s.running;
    s.ended.notify_all();
    return false;
  }
}

}  // namespace zt::platform

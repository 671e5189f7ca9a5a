#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/module_worker.h"

namespace zt::platform {
namespace {

// The workers are joinable threads, joined once they are done (by the next start) and all of
// them at exit: a thread that has said it is done still runs its way out (the thread's own
// clean-up, thread-local destructors of libcurl and OpenSSL), and the process must not end
// around it.
struct Workers {
  std::mutex mutex;
  std::list<std::thread> threads;          // started, not joined yet
  std::vector<std::thread::id> done;       // of those, the ones whose work is over
  bool resident = false;
  bool exitWaitRegistered = false;
};

// Never destroyed: a worker still reports through it while the process exits.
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

// Takes out of the list the threads whose ids are in `done` (all of them when `all`), for the
// caller to join outside the lock. The calling thread never joins itself: when exit() comes
// from a worker, that worker is left to the process's end.
std::list<std::thread> TakeThreads(Workers& s, bool all) {
  std::list<std::thread> taken;
  for (auto it = s.threads.begin(); it != s.threads.end();) {
    const std::thread::id id = it->get_id();
    const bool isDone = std::find(s.done.begin(), s.done.end(), id) != s.done.end();
    if (id != std::this_thread::get_id() && (all || isDone)) {
      s.done.erase(std::remove(s.done.begin(), s.done.end(), id), s.done.end());
      taken.splice(taken.end(), s.threads, it++);
    } else {
      ++it;
    }
  }
  return taken;
}

void JoinAll(std::list<std::thread>& threads) {
  for (std::thread& t : threads) t.join();
}

// At exit, let the workers finish and end before the library's objects are destroyed: they use
// them, and exit() leaves them running. Their steps are bounded by pauses and link time-outs.
void AwaitWorkersAtExit() {
  Workers& s = State();
  std::list<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    threads = TakeThreads(s, true);
  }
  JoinAll(threads);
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
  std::list<std::thread> finished;
  bool started = false;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.resident) s.resident = MakeResident();
    if (!s.exitWaitRegistered && s.resident)
      s.exitWaitRegistered = std::atexit(AwaitWorkersAtExit) == 0;
    if (s.resident && s.exitWaitRegistered) {
      finished = TakeThreads(s, false);
      try {
        s.threads.emplace_back([entry, argument] {
          entry(argument);
          Workers& state = State();
          std::lock_guard<std::mutex> lock(state.mutex);
          state.done.push_back(std::this_thread::get_id());
        });
        started = true;
      } catch (const std::system_error&) {
      }
    }
  }
  JoinAll(finished);
  return started;
}

}  // namespace zt::platform

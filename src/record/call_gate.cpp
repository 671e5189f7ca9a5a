#include "record/call_gate.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/module_worker.h"
#include "platform/platform.h"
#include "record/error_codes.h"

namespace zt {
namespace {
std::atomic<bool> callRunning{false};

// The closing steps handed over and not yet ended, and the thread that runs them.
struct Closing {
  std::mutex mutex;
  std::condition_variable ended;
  std::deque<ClosingSteps> queue;
  bool running = false;  // from the first hand-over until the queue is empty and its steps ran
  std::thread::id runner;
};

// Never destroyed: the worker may still signal through it while the process exits.
Closing& ClosingState() {
  static auto* state = new Closing;
  return *state;
}

void RunSteps(ClosingSteps& steps) {
  for (std::function<void()>& step : steps) {
    try {
      step();
    } catch (...) {
      // The step reports its own failure; the PIN pad still gets the steps behind it.
    }
  }
}

// Runs queued steps until none are left, as the worker or, when none could start, on the
// calling thread.
void DrainClosingSteps(void*) {
  Closing& s = ClosingState();
  std::unique_lock<std::mutex> lock(s.mutex);
  s.runner = std::this_thread::get_id();
  while (!s.queue.empty()) {
    ClosingSteps steps = std::move(s.queue.front());
    s.queue.pop_front();
    lock.unlock();
    RunSteps(steps);
    steps.clear();  // the steps' captures go before the next waiter may run
    lock.lock();
  }
  s.running = false;
  s.runner = std::thread::id();
  s.ended.notify_all();
}

bool CloseBeforeReturn() {
  const std::string value = platform::Setting(kCloseBeforeReturnSetting, "");
  return !value.empty() && value != "0";
}

}  // namespace

CallGate::CallGate() : entered_(!callRunning.exchange(true)) {}

CallGate::~CallGate() {
  if (entered_) callRunning.store(false);
}

std::string CallInProgressResult() { return ErrorResult(kErrCallInProgress, "CALL IN PROGRESS"); }

void RunClosingSteps(ClosingSteps steps) {
  if (steps.empty()) return;
  if (CloseBeforeReturn()) {
    AwaitClosingSteps();
    RunSteps(steps);
    return;
  }
  Closing& s = ClosingState();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.queue.push_back(std::move(steps));
    if (s.running) return;  // the worker takes them after what it holds
    s.running = true;
  }
  if (!platform::StartModuleWorker(DrainClosingSteps, nullptr)) DrainClosingSteps(nullptr);
}

bool AwaitClosingSteps() {
  Closing& s = ClosingState();
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!s.running || s.runner == std::this_thread::get_id()) return false;
  s.ended.wait(lock, [&s] { return !s.running; });
  return true;
}

}  // namespace zt

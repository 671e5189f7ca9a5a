// The closing steps of a call: run in hand-over order, behind the call on the library's worker
// or inside it when the setting asks for that, and awaited by what needs the PIN pad next.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "record/call_gate.h"
#include "support/scoped_setting.h"

namespace zt {
namespace {

class Journal {
 public:
  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(entry);
  }
  std::vector<std::string> Entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

TEST(ClosingSteps, RunInHandOverOrderBehindOrInsideTheCall) {
  struct Case {
    const char* setting;  // ZTINGENICO_CLOSE_BEFORE_RETURN; nullptr: unset
    bool insideTheCall;
    const char* why;
  };
  const Case cases[] = {
      {nullptr, false, "by default the worker runs them after the call returned"},
      {"0", false, "0 keeps the default"},
      {"1", true, "the setting runs them before the call returns, on its own thread"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    test::ScopedSetting setting(kCloseBeforeReturnSetting,
                                c.setting ? std::optional<std::string>(c.setting) : std::nullopt);
    Journal journal;
    std::atomic<bool> onCallerThread{true};
    const std::thread::id caller = std::this_thread::get_id();
    auto step = [&](const std::string& name) {
      return [&journal, &onCallerThread, caller, name] {
        if (std::this_thread::get_id() != caller) onCallerThread = false;
        journal.Add(name);
      };
    };
    RunClosingSteps({step("first call, step 1"), step("first call, step 2")});
    RunClosingSteps({[] { throw std::runtime_error("a failing step"); }, step("second call")});
    if (c.insideTheCall) {
      EXPECT_EQ(journal.Entries().size(), 3u) << "all ran before the calls returned";
    }
    AwaitClosingSteps();
    const std::vector<std::string> expected = {"first call, step 1", "first call, step 2",
                                               "second call"};
    EXPECT_EQ(journal.Entries(), expected) << "a failing step ends only itself";
    EXPECT_EQ(onCallerThread.load(), c.insideTheCall);
  }
}

// A step that drives the PIN pad goes through the same waits as everyone: on the worker they
// must return at once, or the worker would wait for itself.
TEST(ClosingSteps, AwaitingFromAStepDoesNotWaitForItself) {
  std::atomic<int> waited{-1};
  RunClosingSteps({[&waited] { waited = AwaitClosingSteps() ? 1 : 0; }});
  AwaitClosingSteps();  // a worker waiting for itself would never get here
  EXPECT_EQ(waited.load(), 0);
  EXPECT_FALSE(AwaitClosingSteps()) << "nothing is left to wait for";
}

}  // namespace
}  // namespace zt

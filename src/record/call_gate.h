// One call at a time. The response slots, the link to the PIN pad and the transfer library's
// global state belong to the whole process, so two calls at once would disturb each other (a
// custom command taking the terminal offline under a sale the gateway has approved). A whole
// call (Ingenico_ProcessOnDemand, Ingenico_ProcessCardRead, Ingenico_ZtCustom, POSTZTAPI, and
// the C entry points through them) holds the gate for its duration; a call that starts while
// another holds it is refused at once with CallInProgressResult(), touching neither the PIN pad
// nor the gateway. The response-slot members take no gate: they stay callable during a call.
//
// Closing steps: once a call's result is final, what the PIN pad still has to do for it (hold
// the status display, go offline, settle, clear the total display, disconnect) runs on a
// library worker while the call returns. The gate is free then; what needs the PIN pad next
// (a whole call or a terminal member) waits for those steps, a call that does not touch it
// (a REFUND, POSTZTAPI) does not.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zt {

class CallGate {
 public:
  CallGate();
  ~CallGate();
  CallGate(const CallGate&) = delete;
  CallGate& operator=(const CallGate&) = delete;
  // False when another call holds the gate: this call must return at once.
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

// The error result of a refused call: 748 "CALL IN PROGRESS".
std::string CallInProgressResult();

using ClosingSteps = std::vector<std::function<void()>>;

// Setting that keeps the closing steps inside the call, before it returns, for a host that
// relies on the PIN pad being idle when a call returns.
constexpr char kCloseBeforeReturnSetting[] = "ZTINGENICO_CLOSE_BEFORE_RETURN";

// Runs `steps` in order, after the closing steps handed over earlier: on the library's worker,
// or here before returning when the setting asks for it or no worker can be started. A step
// that raises ends only itself and the next step runs; steps report their own failures.
void RunClosingSteps(ClosingSteps steps);

// Waits until every closing step handed over so far has ended; returns at once on the worker
// that runs them. True when there were steps to wait for.
bool AwaitClosingSteps();

}  // namespace zt

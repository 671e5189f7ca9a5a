#include "record/call_gate.h"

#include <atomic>

#include "record/error_codes.h"

namespace zt {
namespace {
std::atomic<bool> callRunning{false};
}  // namespace

CallGate::CallGate() : entered_(!callRunning.exchange(true)) {}

CallGate::~CallGate() {
  if (entered_) callRunning.store(false);
}

std::string CallInProgressResult() { return ErrorResult(kErrCallInProgress, "CALL IN PROGRESS"); }

}  // namespace zt

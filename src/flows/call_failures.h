// Failures of the whole-call flows (card read, custom commands): how a step ends its call with a
// code, and how the member that owns the call turns every failure into that code, so that no
// exception ever leaves the member.
#pragma once

#include <new>
#include <string>

#include "output/trace_log.h"
#include "record/call_gate.h"
#include "record/error_codes.h"
#include "record/heap_text.h"
#include "record/transaction_record.h"

namespace zt {

// The result of a whole call refused because another one is running: the refusal goes to the
// trace, nothing else is touched.
inline char* RefuseConcurrentCall() {
  const std::string result = CallInProgressResult();
  WriteTrace(result);
  return HeapCopy(result);
}

// Sets errorMessage, writes it to the trace with the code and ends the flow.
[[noreturn]] inline void FailFlow(TransactionRecord& record, int code, const std::string& message) {
  record.errorMessage = message;
  WriteTrace(message, code);
  throw FlowError(code);
}

// Runs `flow`. Returns 0 when it ends normally, else the code of its failure with errorMessage
// set; an unexpected failure (out of memory, a bug) gives kErrInternal.
template <typename Flow>
int RunCatchingFailures(TransactionRecord& record, Flow&& flow) noexcept {
  try {
    flow();
    return 0;
  } catch (const FlowError& e) {
    return e.code();
  } catch (const std::bad_alloc&) {
    record.errorMessage = "OUT OF MEMORY";  // short texts: no allocation
  } catch (...) {
    record.errorMessage = "INTERNAL ERROR";
  }
  return kErrInternal;
}

}  // namespace zt

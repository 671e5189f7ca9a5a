#include "interface/card_present_flow.h"

#include "interface/error_codes.h"
#include "output/trace_log.h"

namespace zt {

// This build takes no card on the PIN pad yet; the host is told so instead of being handed a
// result that looks like a payment.
void RunCardPresentFlow(TransactionRecord& record) {
  record.errorMessage = "CARD-PRESENT TRANSACTIONS NOT AVAILABLE";
  WriteTrace(record.errorMessage);
  throw FlowError(kErrNotAvailable);
}

}  // namespace zt

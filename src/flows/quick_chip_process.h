// Quick Chip: the terminal finishes the card dialogue on its own and reports the result (33.05)
// at once; the card may leave the reader, then the gateway authorises and the outcome is shown.
// No 33.04, no UPDATEEMV and no automatic reversal on the card's behalf.
#pragma once

#include "record/transaction_record.h"

namespace ztIngenicoFuncs {
class MyZtIngenicoFuncs;
}

namespace zt {

// Completes the transaction on `terminal`. Takes the 33.05 list from emvUpdateTags when the
// caller already holds it, else waits for it. On success resultText holds the gateway's reply,
// the receipt is built and the status has been shown. A failure sets errorMessage and raises
// FlowError (717 to 727; the gateway client's own codes pass through).
void RunQuickChipProcess(TransactionRecord& record, ztIngenicoFuncs::MyZtIngenicoFuncs& terminal);

}  // namespace zt

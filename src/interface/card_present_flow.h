// The branch of the on-demand driver for the transaction types that need the card on the PIN
// pad (SALE, PREAUTH, CREDIT, STORETOKEN and every type without a row of its own).
#pragma once

#include "interface/transaction_record.h"

namespace zt {

// Runs the card-present transaction in `record`; leaves resultText set, or sets errorMessage
// and raises FlowError with the failure's code.
void RunCardPresentFlow(TransactionRecord& record);

}  // namespace zt

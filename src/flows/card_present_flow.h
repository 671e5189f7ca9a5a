// The branch of the on-demand driver for the transaction types that need the card on the PIN
// pad (SALE, PREAUTH, CREDIT, STORETOKEN and every type without a row of its own).
#pragma once

#include <string>

#include "record/transaction_record.h"

namespace zt {

// Runs the card-present transaction in `record`; leaves resultText set, or sets errorMessage
// and raises FlowError with the failure's code. `reply` receives the gateway's reply as soon as
// it arrives, so a failure after it still builds the receipt from it.
void RunCardPresentFlow(TransactionRecord& record, std::string& reply);

}  // namespace zt

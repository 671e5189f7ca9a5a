// The EMV dialogue of one chip transaction, contact or contactless: the terminal's
// authorisation request (33.02, with 33.03 when the card needs more data), the gateway's
// authorisation, the host's answer to the card (33.04), the card's final decision (33.05), the
// final EMV data to the gateway (UPDATEEMV), and the reversal of a transaction the card refused.
#pragma once

#include "record/transaction_record.h"

namespace ztIngenicoFuncs {
class MyZtIngenicoFuncs;
}

namespace zt {

// Runs the dialogue on `terminal`. On success resultText holds the gateway's reply, whatever the
// host decided, and the receipt is built. A failure sets errorMessage and raises FlowError with
// its code (717 to 731; the gateway client's own codes pass through).
void RunEmvProcess(TransactionRecord& record, ztIngenicoFuncs::MyZtIngenicoFuncs& terminal);

}  // namespace zt

// The on-demand transaction driver behind Ingenico_ProcessOnDemand: parses the parameters,
// gives the transaction its trace number, sends the card-not-present types straight to the
// gateway, hands the others to the card-present flow, and turns every failure into the error
// result (shown on the PIN pad, with a receipt when one is wanted).
#pragma once

#include <string>

#include "record/transaction_record.h"

namespace ztIngenicoFuncs {
class MyZtIngenicoFuncs;
}

namespace zt {

// Pause after connecting and after taking the terminal offline in the on-demand flows, so the
// PIN pad has settled before the next command.
constexpr int settleDelay = 400;

// A record with the on-demand defaults (POSTTIMEOUT 120, ENTRYTIMEOUT 60, INIT_PARAM 5555).
TransactionRecord NewOnDemandRecord();

// Runs a card-not-present type (VOID, VOIDEMV, REFUND, FORCE, REMOVETOKEN, TOKENSALE,
// TOKENPREAUTH, TOKENCREDIT, TOKENFORCE, BATCHINQUIRY, CLOSE) against the gateway: sets resultText
// and `reply` to the gateway's reply and returns true. Returns false, touching nothing, for a
// type that needs the card. Gateway failures raise FlowError as the gateway client does.
bool RunCardNotPresent(TransactionRecord& record, std::string& reply);

// The failure path: error result into resultText (and the trace), the receipt from `reply`;
// showing the message on the PIN pad and taking the terminal offline join the record's closing
// steps. Never raises.
void FailTransaction(TransactionRecord& record, int code, const std::string& reply);

// The receipt of a call whose gateway reply is in hand (BuildReceipt). A receipt that cannot be
// saved is in the trace and does not replace the reply: the host must learn the gateway's
// answer, above all an approval.
void BuildReceiptAfterReply(TransactionRecord& record, const std::string& reply);

// What the PIN pad shows for a failure's message.
std::string FailureDisplayText(const std::string& errorMessage);

}  // namespace zt

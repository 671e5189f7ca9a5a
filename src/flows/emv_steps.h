// Steps the EMV and Quick Chip processes share: ending the transaction with a code, the card
// data taken from the chip's tag list, the terminal identity and PIN items, the terminal's own
// error code, and the reading of the gateway's reply.
#pragma once

#include <string>

#include "flows/call_failures.h"
#include "record/transaction_record.h"

namespace zt {

// Poll interval of the chip flows' waits, in milliseconds (scaled by the pause setting).
constexpr int kEmvPollIntervalMs = 800;

// Card data from emvTags: track2 from the track 2 equivalent (none: 722 "ERROR EMV TRACK"),
// track3 from the encrypted (encryptionMode) or clear track item, then ParseTrackData. Track 1
// of an earlier swipe in the same call is dropped: the chip's card is the one paid with.
void TakeChipCardData(TransactionRecord& record);

// Appends the kernel type (TDF79) and the terminal's serial number (TDF78) to emvTags.
void AppendTerminalIdentityTags(TransactionRecord& record);

// PIN data from the T99 item of emvTags: pinBlock the first 16 characters, pinKsn up to 20
// after them. A shorter value is taken whole as pinBlock, with no pinKsn.
void TakePinData(TransactionRecord& record);

// The terminal's error code (tag 1010 of the 33.05 list) ends the transaction: errorMessage is
// its text, the code goes to the trace log, and the failure code follows the code.
[[noreturn]] void FailOnTerminalError(TransactionRecord& record, const std::string& code);

// The gateway's status and transaction id in its reply (VAZI lines or XML).
std::string GatewayStatus(const TransactionRecord& record, const std::string& reply);
std::string GatewayTransactionId(const TransactionRecord& record, const std::string& reply);
// The EMV answer the gateway sends for the card (EMVRES, or e_zt_emvres in VAZI).
std::string GatewayEmvResponse(const TransactionRecord& record, const std::string& reply);

}  // namespace zt

// The bare card read behind Ingenico_ProcessCardRead: brings the PIN pad's serial link up, asks
// for a swipe, and returns the cleaned tracks as "track1|track2|track3" without any gateway
// traffic. The swipe step is shared with the custom command SWIPEFORPIN.
#pragma once

#include <string>

#include "record/transaction_record.h"

namespace ztIngenicoFuncs {
class MyZtIngenicoFuncs;
}

namespace zt {

// The serial port of the card read; a device path is taken as it is.
constexpr char kCardReadPortSetting[] = "ZTINGENICO_CARDREAD_PORT";
constexpr char kDefaultCardReadPort[] = "COM5";

// A record with the card read's defaults: card flags false, POSTTIMEOUT 120, INIT_PARAM 5555.
TransactionRecord NewCardReadRecord();

// Asks the customer to swipe ("Please swipe card"), waits for the answer (up to `polls` reads,
// 800 ms apart) and takes the tracks into the record (AcceptCardRead, ParseTrackData), which
// leaves resultText = track1 + "|" + track2 + "|" + track3. Ends the call with 707 (no answer),
// 708 (cancelled), 709 (declined), 710 (any other exit) or 734 (no track to use).
void SwipeCard(ztIngenicoFuncs::MyZtIngenicoFuncs& terminal, TransactionRecord& record, int polls);

// The card read from initialisation to the tracks in resultText; raises FlowError with
// errorMessage set on failure. The caller disconnects.
void RunCardReadFlow(ztIngenicoFuncs::MyZtIngenicoFuncs& terminal, TransactionRecord& record);

// The failure path: the message shown for 2000 ms, the terminal put online and offline (a
// failure of either replaces the message with "ONLINE ERROR" / "OFFLINE ERROR"), and the error
// result with `code` in resultText. Never raises.
void FailCardRead(ztIngenicoFuncs::MyZtIngenicoFuncs& terminal, TransactionRecord& record,
                  int code);

}  // namespace zt

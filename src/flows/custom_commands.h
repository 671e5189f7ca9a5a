// The custom command dispatcher behind Ingenico_ZtCustom: one maintenance or utility command on
// the PIN pad, never any gateway traffic.
//   SWIPEFORPIN  amount, card swipe and PIN entry; the reply says which of track 2, track 3 and
//                PIN data were read ("OK"/"NONE") and holds none of them;
//   RESETREADER  EMV parameters, common debit, the terminal's time, and Quick Chip, AID and CVV
//                settings where the terminal or the request asks for them;
//   TESTPARAM    echoes the parameters after bringing the terminal up;
//   FILEWRITE    sets the time, copies a local file to the terminal, restarts it when the copy
//                succeeded; the reply is the terminal's file-write answer;
//   GETINFO      the unit data and the encryption setting.
// The request forms are described in flows/custom_request.h. Every command first brings the
// terminal up (initialise, connect, unit data, encryption setting); every call ends with the
// link dropped and one result text.
#pragma once

#include <ctime>
#include <string>

#include "flows/custom_request.h"
#include "record/transaction_record.h"

namespace ztIngenicoFuncs {
class MyZtIngenicoFuncs;
}

namespace zt {

// A record with the custom commands' defaults: card flags false, POSTTIMEOUT 120,
// INIT_PARAM 5555.
TransactionRecord NewCustomRecord();

// The terminal's time variable: hour, minute and second in decimal without leading zeros, one
// after the other (09:05:07 gives "957", 14:30:45 "143045"), as the terminal expects it.
std::string TimeOfDayText(const std::tm& local);

// Brings the terminal up and runs `request` on it; resultText holds the reply. Raises
// FlowError with errorMessage set on failure. The caller ends the call.
void RunCustomCommand(ztIngenicoFuncs::MyZtIngenicoFuncs& terminal, TransactionRecord& record,
                      const CustomRequest& request);

// The failure path: the error result with `code` in resultText and, once the terminal has been
// reached for, the message shown for 5000 ms and the terminal put online and offline (their
// statuses do not change the reply). Never raises.
void FailCustomCommand(ztIngenicoFuncs::MyZtIngenicoFuncs& terminal, TransactionRecord& record,
                       int code, bool terminalTouched);

}  // namespace zt

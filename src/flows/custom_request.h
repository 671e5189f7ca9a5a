// The request of a custom command (Ingenico_ZtCustom), in its two forms:
//   - tag form (holds "<ZTTYPE>"): read by the tag parser; the command is TRANSTYPE, the
//     connection CONNECTTO. SWIPEFORPIN takes AMOUNT and polls ENTRYTIMEOUT times (50 when not
//     given); FILEWRITE has no way to name its files there and is refused with 739
//     "PASSING DATA ERROR";
//   - positional form: "command|connection|..." cut from the left; a field that no "|" follows
//     is the whole remaining text, which then stays as it is. SWIPEFORPIN takes
//     "amount|(unused)|polls", FILEWRITE "directory|file name".
// Everything here is checked before the terminal is touched.
#pragma once

#include <string>

#include "record/transaction_record.h"

namespace zt {

enum class CustomCommand { kSwipeForPin, kResetReader, kTestParam, kFileWrite, kGetInfo };

// What a command takes beyond the record's TRANSTYPE, CONNECTTO and AMOUNT.
struct CustomRequest {
  CustomCommand command = CustomCommand::kTestParam;
  std::string echo;       // TESTPARAM: tag form the whole text, else what follows the connection
  std::string localFile;  // FILEWRITE: the directory text followed by the file name
  std::string fileName;   // FILEWRITE: the name on the terminal
  int polls = 0;          // SWIPEFORPIN: reads of the card-read and the PIN-entry answers
};

// Reads `parameters` into `record` and the returned request. Raises FlowError with errorMessage
// set: 739 "PASSING DATA ERROR 0" (positional command or connection empty), 739
// "PASSING DATA ERROR" (a SWIPEFORPIN field empty, FILEWRITE in the tag form), 739
// "INVALID AMOUNT" (a SWIPEFORPIN amount that is not one) and the tag parser's refusals, 801
// "UNDEFINED COMMAND". The amount is normalised: "12.5" gives "12.50", "12" gives "12.00".
CustomRequest ParseCustomRequest(const std::string& parameters, TransactionRecord& record);

}  // namespace zt

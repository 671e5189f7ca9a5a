// The card-status check the chip flows run between steps: a card pulled out of the reader ends
// the transaction, after the gateway transaction is reversed when it was already authorised.
#include "flows/track_data.h"
#include "gateway/gateway_client.h"
#include "record/error_codes.h"
#include "record/property_slots.h"
#include "terminal_library/message_catalogue.h"
#include "text/text_helpers.h"

namespace zt {
namespace {
const char kCardStatus[] = "P09_RES_CARD_STATUS";
}  // namespace

std::string CheckCardStatus(TransactionRecord& record, bool reverseOnRemoval) {
  const std::string text = propertySlots().Take(kMsgCardStatus);
  if (text.empty()) return text;
  const std::string status = TagValue(text, kCardStatus);
  if (status != "R" && status != "P") return text;

  record.errorMessage = "CARD REMOVED " + status;
  if (reverseOnRemoval) {
    record.emvAutoReversal = true;
    const std::string removedMessage = record.errorMessage;
    try {
      SendReversal(record);
    } catch (const FlowError&) {
      // The card is gone either way; the removal is what the host learns.
    }
    record.errorMessage = removedMessage;
  }
  if (record.errorMessage.empty()) record.errorMessage = "CARD REMOVED E";
  throw FlowError(kErrCardRemoved);
}

}  // namespace zt

#include "flows/quick_chip_process.h"

#include <future>

#include "flows/emv_steps.h"
#include "flows/emv_tag_lists.h"
#include "flows/on_demand_driver.h"
#include "flows/slot_waits.h"
#include "flows/trace_copy.h"
#include "gateway/gateway_client.h"
#include "output/receipt.h"
#include "output/trace_log.h"
#include "record/error_codes.h"
#include "record/property_slots.h"
#include "terminal_library/message_catalogue.h"
#include "text/text_helpers.h"
#include "ztIngenico.h"

namespace zt {
namespace {

// The customer gets this many poll intervals to take the card out before the gateway is asked.
constexpr int kCardRemovalPasses = 5;
constexpr int kStatusDisplayMs = 3000;
const char kOfflineDeclinedFinal[] = "Z1";

// The 33.05 list: handed over by the card-present flow, or awaited here.
void TakeResult(TransactionRecord& r) {
  if (!r.emvUpdateTags.empty()) return;
  const std::string result = AwaitAnswer(kMsgEmv3305, r.ENTRYTIMEOUT, kEmvPollIntervalMs);
  if (result.empty()) FailFlow(r, kErrEmv3302Timeout, "EMV3305 TIMEOUT");
  r.emvUpdateTags = EmvAnswerTags(result, emv::kAnswerTags3305);
}

// The terminal's error code ends the transaction; an offline decline "Z1" and, for a sale, a
// missing decision too. Every other decision (Y1, Y3, Z3 ...) still goes online.
void CheckTerminalDecision(TransactionRecord& r) {
  const std::string code = HexToText(TagListValue(r.emvUpdateTags, emv::kItem1010ErrorCode));
  const std::string decision =
      HexToText(TagListValue(r.emvUpdateTags, emv::kItem8AAuthResponseCode));
  // The list carries the card's track and possibly PIN data: those values stay out of the log.
  WriteTrace("EMV3305: " + MaskedTagList(r.emvUpdateTags));
  WriteTrace("Auth Response: " + decision);
  if (!code.empty()) FailOnTerminalError(r, code);
  if (decision == kOfflineDeclinedFinal) FailFlow(r, kErrOfflineDeclined, "OFFLINE DECLINED Z1");
  if (decision.empty() && r.TRANSTYPE == "SALE")
    FailFlow(r, kErrOfflineDeclined, "EMPTY RESPONSE T8A");
}

// A card at the contact reader: wait a little for the terminal to report it taken out. What the
// status says does not matter.
void WaitForCardRemoval(const TransactionRecord& r) {
  if (r.contactless) return;
  for (int pass = 0; pass < kCardRemovalPasses; ++pass) {
    const bool linkUp = AwaitPass({kMsgCardStatus}, kEmvPollIntervalMs);
    if (!propertySlots().Take(kMsgCardStatus).empty() || !linkUp) return;
  }
}

}  // namespace

void RunQuickChipProcess(TransactionRecord& record, ztIngenicoFuncs::MyZtIngenicoFuncs& terminal) {
  TransactionRecord& r = record;
  WriteTrace("Quick Chip Process");
  TakeResult(r);
  r.emvTags = r.emvUpdateTags;
  CheckTerminalDecision(r);
  TakeChipCardData(r);
  AppendTerminalIdentityTags(r);
  TakePinData(r);

  // The request goes out while the customer takes the card out, so the gateway's round trip
  // hides behind it; the PIN pad still shows the same screens in the same order. The removal
  // wait reads only `contactless` of the record, which the gateway client never writes.
  std::future<std::string> answer =
      std::async(std::launch::async, [&r] { return RunGatewayTransaction(r); });
  WaitForCardRemoval(r);
  terminal.Ingenico_DISPMSG("Processing...", 0);
  const std::string reply = answer.get();  // a gateway failure raises here, as it did inline
  r.resultText = reply;
  std::string status = GatewayStatus(r, reply);
  r.UID = GatewayTransactionId(r, reply);
  WriteTrace("RESULT: " + TraceCopy(status));
  BuildReceiptAfterReply(r, reply);
  if (status.empty()) status = "ERROR";
  // The result is final; the PIN pad shows it behind the call.
  r.closingSteps.push_back([status] {
    ztIngenicoFuncs::MyZtIngenicoFuncs().Ingenico_DISPMSG(status, kStatusDisplayMs);
  });
}

}  // namespace zt

#include "flows/emv_process.h"

#include "flows/emv_steps.h"
#include "flows/emv_tag_lists.h"
#include "flows/on_demand_driver.h"
#include "flows/slot_waits.h"
#include "flows/trace_copy.h"
#include "flows/track_data.h"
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

// Reversal reasons: the card never got the host's answer, or refused what the host approved.
const char kReasonAnswerNotDelivered[] = "2502";
const char kReasonCardDeclined[] = "2517";

// Values of the payment type message and the width of its amount.
const char kForcePaymentType[] = "0";
const char kPaymentType[] = "B";
constexpr std::size_t kPaymentAmountWidth = 9;
// Flag (tag 1004) that goes with the host's answer in 33.04.
const char kHostAnswerFlag[] = "1";
// Cryptogram information of a card that declines (AAC).
const char kCardDeclines[] = "00";
// Authorisation response code that tells the card to decline.
const char kResponseDecline[] = "05";

bool IsOneOf(const std::string& value, const char* a, const char* b) {
  return value == a || value == b;
}

class EmvProcess {
 public:
  EmvProcess(TransactionRecord& record, ztIngenicoFuncs::MyZtIngenicoFuncs& terminal)
      : r_(record), t_(terminal) {}

  void Run() {
    WriteTrace("EMV Process");
    WaitForAuthorisationRequest();
    const bool moreData = WaitForAdditionalData();
    if (!moreData && r_.TRANSTYPE == "SALE") FailFlow(r_, kErrEmv3303Timeout, "EMV3303 TIMEOUT");
    AppendTerminalIdentityTags(r_);
    TakePinData(r_);
    AuthoriseOnline();
    AnswerCard();
    Complete(WaitForFinalDecision());
  }

 private:
  // Steps 1 to 4: 33.02, or a 33.05 in its place when the terminal ended the transaction. The
  // slots do not keep the order of arrival: a terminal that ended the transaction sends no 33.02,
  // so with both held the 33.02 came first and the 33.05 (an offline decision, or an error in
  // place of 33.03) stays in its slot for the wait that follows.
  void WaitForAuthorisationRequest() {
    std::string request, result;
    for (int pass = 0; pass < r_.ENTRYTIMEOUT; ++pass) {
      CheckCardStatus(r_, false);
      request = propertySlots().Take(kMsgEmv3302);
      if (!request.empty()) break;
      result = propertySlots().Take(kMsgEmv3305);
      if (!result.empty()) break;
      if (!AwaitPass({kMsgEmv3302, kMsgEmv3305, kMsgCardStatus}, kEmvPollIntervalMs)) break;
    }
    if (!result.empty()) {
      r_.emvUpdateTags = EmvAnswerTags(result, emv::kAnswerTags3305);
      FailOnTerminalError(r_, HexToText(TagListValue(r_.emvUpdateTags, emv::kItem1010ErrorCode)));
    }
    if (request.empty()) FailFlow(r_, kErrEmv3302Timeout, "EMV3302 TIMEOUT");

    r_.emvTags = EmvAnswerTags(request, emv::kAnswerTags3302);
    TakeChipCardData(r_);
    if (!r_.contactless) SetPaymentAndAmount();
  }

  // Contact cards: the terminal shows the amount it asks the card to approve.
  void SetPaymentAndAmount() {
    // An amount wider than the field is passed whole; the command cuts it to its limit.
    std::string amount = AmountDigits(r_.cardAmount);
    if (amount.size() < kPaymentAmountWidth)
      amount.insert(0, kPaymentAmountWidth - amount.size(), '0');
    if (t_.Ingenico_SETPAYMENTTYPE(kForcePaymentType, kPaymentType, amount) != 0)
      FailFlow(r_, kErrSetPaymentType, "ERROR SET PAYMENT TYPE");
    if (t_.Ingenico_SETAMOUNT(LeadingNumber(AmountDigits(r_.cardAmount))) != 0)
      FailFlow(r_, kErrSetTotalAmount, "ERROR SET TOTAL AMT");
  }

  // Steps 5 to 8: 33.03 merged into the tags, a cancel, or an early 33.05. Returns whether 33.03
  // came.
  bool WaitForAdditionalData() {
    std::string more, result;
    for (int pass = 0; pass < r_.ENTRYTIMEOUT; ++pass) {
      if (!propertySlots().Take(kMsgNewTransaction).empty())
        FailFlow(r_, kErrEmvCancelled, "USER CANCELLED E");
      CheckCardStatus(r_, false);
      result = propertySlots().Take(kMsgEmv3305);
      if (!result.empty()) break;
      more = propertySlots().Take(kMsgEmv3303);
      if (!more.empty()) break;
      if (!AwaitPass({kMsgNewTransaction, kMsgCardStatus, kMsgEmv3305, kMsgEmv3303},
                     kEmvPollIntervalMs))
        break;
    }
    if (!result.empty()) TakeEarlyResult(result);
    if (more.empty()) return false;
    r_.emvTags = MergeTagLists(r_.emvTags, EmvAnswerTags(more, emv::kAnswerTags3303));
    return true;
  }

  // Step 6: the terminal decided offline, or ended the transaction with an error code. Without
  // either the flow goes on as if nothing came.
  void TakeEarlyResult(const std::string& result) {
    r_.emvUpdateTags = EmvAnswerTags(result, emv::kAnswerTags3305);
    const std::string decision =
        HexToText(TagListValue(r_.emvUpdateTags, emv::kItem8AAuthResponseCode));
    WriteTrace("Auth Response: " + decision);
    BuildReceipt(r_, "");
    if (decision.empty()) {
      // A terminal that gave up here has no dialogue left to complete: going online would
      // charge a card that never hears the answer.
      const std::string code = HexToText(TagListValue(r_.emvUpdateTags, emv::kItem1010ErrorCode));
      if (!code.empty()) FailOnTerminalError(r_, code);
      return;
    }
    if (IsOneOf(decision, "Y1", "Y3")) FailFlow(r_, kErrOfflineApproved, "OFFLINE APPROVED");
    if (IsOneOf(decision, "Z1", "Z3")) FailFlow(r_, kErrOfflineDeclined, "OFFLINE DECLINED");
    FailFlow(r_, kErrEmvCancelled, "USER CANCELLED E1");
  }

  // Step 11.
  void AuthoriseOnline() {
    CheckCardStatus(r_, false);
    try {
      reply_ = RunGatewayTransaction(r_);
    } catch (const FlowError&) {
      // No answer to give the card (the gateway gave none, and what it may have approved has
      // been reversed or is kept to be): the card declines.
      t_.Ingenico_SETEMV3304(kResponseDecline, kHostAnswerFlag, "", "", "");
      throw;
    }
    r_.resultText = reply_;
    status_ = GatewayStatus(r_, reply_);
    WriteTrace("RESULT: " + TraceCopy(status_));
    if (r_.reversalSent) {
      // The library has reversed the transaction (the gateway timed out, or its answer was
      // lost): whatever the reply says, the card must not approve it.
      WriteTrace("TRANSACTION REVERSED, CARD TOLD TO DECLINE");
      responseCode_ = kResponseDecline;
      return;
    }
    // From here a pulled card reverses what the gateway authorised.
    CheckCardStatus(r_, true);
    const std::string answer = GatewayEmvResponse(r_, reply_);
    responseCode_ = HostResponseCode(TagListValue(answer, emv::kItem8AAuthResponseCode));
    issuerData_ = TagListValue(answer, emv::kItem91IssuerAuthenticationData);
    script1_ = TagListValue(answer, emv::kItem71IssuerScript1);
    script2_ = TagListValue(answer, emv::kItem72IssuerScript2);
    if (responseCode_.empty()) responseCode_ = DefaultResponseCode(status_);
  }

  // Whether the gateway approved what the card is now asked to complete.
  bool Approved() const {
    return !r_.reversalSent && (responseCode_ == emv::kResponseApproved ||
                                DefaultResponseCode(status_) == emv::kResponseApproved);
  }

  // Step 12: 33.04. A card that never hears the answer must not stay charged.
  void AnswerCard() {
    if (t_.Ingenico_SETEMV3304(responseCode_.substr(0, 2), kHostAnswerFlag, issuerData_, script1_,
                               script2_) != 0) {
      if (!r_.reversalSent) Reverse(kReasonAnswerNotDelivered);
      FailFlow(r_, kErrSetEmv3304, "SETEMV3304 ERROR");
    }
  }

  // Step 13: 33.05. A card-status message alone also ends the wait. A dialogue that does not
  // complete after an approval (no 33.05, the link lost) is reversed: the card never took it.
  std::string WaitForFinalDecision() {
    const bool reverseOnRemoval = !r_.reversalSent;
    CheckCardStatus(r_, reverseOnRemoval);
    for (int pass = 0; pass < r_.ENTRYTIMEOUT; ++pass) {
      CheckCardStatus(r_, reverseOnRemoval);
      std::string result = propertySlots().Take(kMsgEmv3305);
      if (!result.empty()) return result;
      if (!AwaitPass({kMsgEmv3305, kMsgCardStatus}, kEmvPollIntervalMs)) break;
    }
    if (propertySlots().Take(kMsgCardStatus).empty()) {
      if (Approved()) Reverse(kReasonAnswerNotDelivered);
      FailFlow(r_, kErrEmv3305Timeout, "EMV3305 TIMEOUT");
    }
    return {};
  }

  // Step 14.
  void Complete(const std::string& result) {
    r_.emvUpdateTags = EmvAnswerTags(result, emv::kAnswerTags3305);
    r_.UID = GatewayTransactionId(r_, reply_);
    BuildEmvUpdateRequest(r_);
    BuildReceiptAfterReply(r_, reply_);
    const std::string cryptogramInfo = TagListValue(r_.emvUpdateTags, emv::kItem9F27CryptogramInfo);
    if (responseCode_ == emv::kResponseApproved && cryptogramInfo == kCardDeclines) {
      Reverse(kReasonCardDeclined);
      FailFlow(r_, kErrCardResponse, "ERROR CARDRESPONSE");
    }
  }

  // A reversal that gets no answer is kept pending (reversalPending); the flow still ends with
  // its own code.
  void Reverse(const char* reason) {
    r_.reasonCode = reason;
    r_.emvAutoReversal = true;
    try {
      SendReversal(r_);
    } catch (const FlowError&) {
    }
  }

  TransactionRecord& r_;
  ztIngenicoFuncs::MyZtIngenicoFuncs& t_;
  std::string reply_, status_;
  std::string responseCode_, issuerData_, script1_, script2_;
};

}  // namespace

void RunEmvProcess(TransactionRecord& record, ztIngenicoFuncs::MyZtIngenicoFuncs& terminal) {
  EmvProcess(record, terminal).Run();
}

}  // namespace zt

// The card-present branch of the on-demand driver: brings the PIN pad up, reads its unit data
// and encryption setting, reports the device, configures EMV when asked, fetches the consumer
// fee when asked, sets the amount, reads the card (swipe, keyed entry with ZIP, chip), takes
// the PIN of a debit card, and sends a swiped or keyed transaction to the gateway or hands a
// chip card to the EMV or Quick Chip process.
#include "flows/card_present_flow.h"

#include <cstdio>
#include <string>

#include "flows/call_failures.h"
#include "flows/card_reader_link.h"
#include "flows/emv_process.h"
#include "flows/emv_tag_lists.h"
#include "flows/on_demand_driver.h"
#include "flows/quick_chip_process.h"
#include "flows/request_parameters.h"
#include "flows/slot_waits.h"
#include "flows/terminal_capabilities.h"
#include "flows/trace_copy.h"
#include "flows/track_data.h"
#include "gateway/gateway_client.h"
#include "output/device_report.h"
#include "output/receipt.h"
#include "output/trace_log.h"
#include "platform/platform.h"
#include "record/call_gate.h"
#include "record/error_codes.h"
#include "record/property_slots.h"
#include "terminal/terminal_commands.h"
#include "terminal_library/message_catalogue.h"
#include "terminal_library/terminal_library.h"
#include "text/text_helpers.h"
#include "ztIngenico.h"

namespace zt {
namespace {

// Fixed pauses of the flow, in milliseconds (scaled by the pause setting).
constexpr int kStepPauseMs = 100;
constexpr int kRetryPauseMs = 4000;
constexpr int kStatusHoldMs = 3000;  // the gateway's answer stays readable on the PIN pad
constexpr int kChipSwipeMessageMs = 3000;
constexpr int kPollIntervalMs = 800;
constexpr int kPinPollIntervalMs = 900;

constexpr long kDeviceCodeDebug = 5596;

// Positional fields of the card-present types.
enum PositionalField { kFieldIsDebit = 9, kFieldEmvFallback, kFieldEntryTimeout, kFieldAllowZip,
                       kFieldInvoice };

// Exit types and statuses the terminal reports.
const char kExitOk[] = "0";
const char kExitCardCancelled[] = "2";
const char kExitDeclined[] = "9";
const char kExitZipCancelled[] = "1";
const char kPinCancelled[] = "1";

// Card sources of a card read.
struct SourceRow {
  const char* source;
  bool contactless, chipRead, fallback, quickChip;
  bool toChipBranch;
};
constexpr SourceRow kCardSources[] = {
    {"S", false, true, false, false, true},   // inserted chip: contact EMV
    {"C", true, false, true, false, false},   // contactless magnetic-stripe data
    {"E", true, true, false, false, true},    // contactless EMV
    {"Q", false, true, false, true, true},    // Quick Chip, contact
    {"q", true, true, false, true, true},     // Quick Chip, contactless
};
const char kSourceKeyed[] = "H";

long Cents(const std::string& amount) { return LeadingNumber(AmountDigits(amount)); }

void TakePositionalFields(TransactionRecord& r) {
  if (r.tagFormat) return;
  const std::string* f = r.positionalFields;
  r.ISDEBIT = f[kFieldIsDebit] == "1";
  r.ISEMVFALLBACK = f[kFieldEmvFallback] == "1";
  if (!f[kFieldEntryTimeout].empty())
    r.ENTRYTIMEOUT = BoundedEntryTimeout(LeadingNumber(f[kFieldEntryTimeout]));
  r.ALLOWZIP = f[kFieldAllowZip] == "1";
  r.INVOICE = f[kFieldInvoice];
}

class CardPresentFlow {
 public:
  CardPresentFlow(TransactionRecord& record, std::string& reply) : r_(record), reply_(reply) {}

  void Run() {
    // An earlier call's closing steps end first; answers they left in the slots are not ours.
    if (AwaitClosingSteps()) t_.ClearData();
    TakePositionalFields(r_);
    if (r_.DEBUG) r_.INIT_PARAM = kDeviceCodeDebug;
    BringUpTerminal();
    ReadUnitData();
    ReadEncryptionSetting();
    WriteDeviceReport(r_);
    if (r_.INITCONFIG) ConfigureEmv();
    FetchConsumerFee();
    if (ReadCard()) {
      RunChipBranch();
      return;
    }
    SendSwipedOrKeyed();
  }

 private:
  // Steps 3 and 4: terminal library and connection.
  void BringUpTerminal() {
    long rc = t_.Ingenico_Initialize(r_.INIT_PARAM, "");
    platform::Pause(kStepPauseMs);
    if (rc != 0) FailFlow(r_, kErrInitialize, "INITIALIZE ERROR");
    WriteTrace("INITIALIZE RESULT:", static_cast<int>(rc));

    const long kind = ConnectionKindOf(r_.CONNECTTO);
    WriteTrace(TraceCopy(r_.CONNECTTO));
    rc = t_.Ingenico_CONNECT(kind, r_.CONNECTTO);
    platform::Pause(settleDelay);
    if (rc != 0 && rc != kRbaAlreadyConnected) {
      WriteTrace("CONNECT ERROR", static_cast<int>(rc));
      FailFlow(r_, kErrConnect, "CONNECT ERROR: " + std::to_string(rc));
    }
    WriteTrace("CONNECT RESULT:", static_cast<int>(rc));
    platform::Pause(kStepPauseMs);
  }

  // Step 5: unit data, asked once more after a pause.
  void ReadUnitData() {
    long rc = t_.Ingenico_GETUNITDATA();
    WriteTrace("Get M07 Unit Data: ", static_cast<int>(rc));
    platform::Pause(kStepPauseMs);
    if (rc != 0) {
      WriteTrace("GETUNITDATA ERROR", static_cast<int>(rc));
      platform::Pause(kRetryPauseMs);
      rc = t_.Ingenico_GETUNITDATA();
      WriteTrace("Get M07 Unit Data Retry: ", static_cast<int>(rc));
      platform::Pause(settleDelay);
      if (rc != 0) FailFlow(r_, kErrUnitData, "GET UNIT DATA ERROR");
    }
    WriteTrace("GETUNITDATA RESULT:", static_cast<int>(rc));
    caps_ = TakeUnitData(r_, t_.GetIngenicoProperty(kMsgUnitData));
    if (!(caps_.quickChipCapable && !caps_.restrictedLModel)) r_.INITCONFIG = true;
  }

  // Step 7: whether the terminal encrypts card data.
  void ReadEncryptionSetting() {
    const long rc = t_.Ingenico_CONFIGURATIONREAD(kEncryptionGroup, kEncryptionIndex);
    if (rc != 0) FailFlow(r_, kErrUnitData, "GET ENC CONFIG ERROR");
    const std::string value =
        TagValue(t_.GetIngenicoProperty(kMsgConfigRead), "P61_RES_DATA_CONFIG_PARAMETER");
    WriteTrace("ENC CONFIG Code:" + value);
    r_.encryptionMode = value == kEncryptionOn;
    platform::Pause(kStepPauseMs);
  }

  // Step 9.
  void ConfigureEmv() {
    long rc = t_.Ingenico_SETEMVPARAM(true);
    platform::Pause(kStepPauseMs);
    if (rc != 0) {
      WriteTrace("SET EMV PARAM ERROR:", static_cast<int>(rc));
      platform::Pause(kRetryPauseMs);
      rc = t_.Ingenico_SETEMVPARAM(true);
      WriteTrace("SET EMV PARAM RETRY:", static_cast<int>(rc));
      platform::Pause(settleDelay);
      if (rc != 0) {
        WriteTrace("SET EMV PARAM ERROR", static_cast<int>(rc));
        FailFlow(r_, kErrConfiguration, "SET EMV PARAM ERROR:" + std::to_string(rc));
      }
    }
    WriteTrace("SET EMV PARAM:", static_cast<int>(rc));
    if (caps_.quickChipCapable) {
      rc = t_.Ingenico_SETEMVQuickChip();
      platform::Pause(kStepPauseMs);
      if (rc != 0) FailFlow(r_, kErrConfiguration, "SET EMV Quick Chip ERROR:" + std::to_string(rc));
      WriteTrace("SET EMV Quick Chip:", static_cast<int>(rc));
    }
    if (r_.ALLOWCVVGiven) {
      rc = t_.Ingenico_SETKEYINCVV(r_.ALLOWCVV);
      platform::Pause(kStepPauseMs);
      if (rc != 0) FailFlow(r_, kErrConfiguration, "SET CVV PARAM ERROR:" + std::to_string(rc));
      WriteTrace(std::string("SET INPUT CVV: ") + (r_.ALLOWCVV ? "[TRUE]" : "[FALSE]") +
                     " RESULT:",
                 static_cast<int>(rc));
    }
  }

  // Step 10: the card and cash parts of the amount, from the gateway when a fee applies.
  void FetchConsumerFee() {
    r_.cardAmount = r_.AMOUNT;
    r_.cashAmount = r_.AMOUNT;
    if (!r_.HASCONSUMERFEE) return;
    t_.Ingenico_DISPMSG("Communicating with server...", 0);
    const std::string reply = BuildConsumerFeeRequest(r_);
    if (reply.empty()) FailFlow(r_, kErrConsumerFeeNoResponse, "SVR NO RESPONSE");
    if (TagValue(reply, "RESULT") != "APPROVAL")
      FailFlow(r_, kErrConsumerFeeDeclined, TagValue(reply, "RESTEXT"));
    r_.cardAmount = TagValue(reply, "CARDTRANSACTIONAMOUNT");
    r_.cashAmount = TagValue(reply, "CASHTRANSACTIONAMOUNT");
  }

  // Step 11, the card loop. Returns true when the card goes to the chip branch.
  bool ReadCard() {
    bool firstChipSwipe = true;
    for (;;) {
      SetAmount();
      if (caps_.needsEmv3301) AskChipCard();
      if (r_.chipRead) return true;

      t_.Ingenico_CARDREAD("Please swipe or insert card", r_.encryptionMode);
      if (r_.deviceModel == "iPP320") {
        if (r_.cardAmount.empty()) FailFlow(r_, kErrNoAmount, "NO CC AMOUNT");
        clearTotalDisplay();
        char total[32];
        std::snprintf(total, sizeof total, "%.2f", Cents(r_.cardAmount) / 100.0);
        setTotalDisplay(total);
        platform::Pause(kStepPauseMs);
      }

      const std::string read = AwaitAnswer(kMsgCardRead, r_.ENTRYTIMEOUT, kPollIntervalMs);
      if (read.empty()) FailFlow(r_, kErrCardReadTimeout, "CARD READ TIMEOUT");
      const std::string exit = TagValue(read, "P23_RES_EXIT_TYPE");
      if (exit == kExitCardCancelled) FailFlow(r_, kErrCardReadCancelled, "CARD READ CANCELLED");
      if (exit == kExitDeclined) FailFlow(r_, kErrCardReadDeclined, "CARD READ DECLINED");
      if (exit != kExitOk) FailFlow(r_, kErrCardRead, "CARD READ ERROR");
      WriteTrace("CARD READ RESULT: ");
      const std::string source = TagValue(read, "P23_RES_CARD_SOURCE");
      WriteTrace("CardSource " + source);

      for (const SourceRow& row : kCardSources) {
        if (source != row.source) continue;
        r_.contactless = row.contactless;
        r_.chipRead = row.chipRead;
        r_.ISEMVFALLBACK = row.fallback;
        r_.quickChipMode = row.quickChip;
        if (row.toChipBranch) return true;
      }
      if (r_.chipRead) return true;

      // Tracks (and, for a keyed entry, card number, expiry and CVV2) as the card read gave them.
      AcceptCardRead(r_, read);
      if (source == kSourceKeyed) {
        r_.serviceCode = "000";
        r_.ISEMVFALLBACK = false;
        if (r_.ALLOWZIP) AskZip();
      }
      ParseTrackData(r_);
      if (r_.keyedEntry) return false;

      r_.serviceCode = ServiceCodeFromTrack(r_.trackData);
      if (r_.serviceCode.size() < 3) FailFlow(r_, kErrServiceCode, "SERVICE CODE ERROR");
      if (r_.serviceCode[0] != '2' && r_.serviceCode[0] != '6') {
        r_.ISEMVFALLBACK = false;
        return false;
      }
      // A chip card was swiped: accepted only as a fallback, otherwise asked to be inserted.
      WriteTrace("CardSource" + source);
      if (r_.ISEMVFALLBACK) return false;
      r_.errorMessage = "INSERT TO EMV SLOT";
      WriteTrace(r_.errorMessage);
      if (!firstChipSwipe) FailFlow(r_, kErrInsertToEmvSlot, r_.errorMessage);
      r_.chipRead = false;
      t_.Ingenico_DISPMSG(r_.errorMessage, kChipSwipeMessageMs);
      firstChipSwipe = false;
      platform::Pause(kStepPauseMs);
    }
  }

  // Steps 11.1 and 11.2.
  void SetAmount() {
    if (r_.TRANSTYPE == "CREDIT") {
      std::string amount = AmountDigits(r_.cardAmount);
      if (amount.size() < 9) amount.insert(0, 9 - amount.size(), '0');
      if (t_.Ingenico_SETPAYMENTTYPE("0", "B", amount) != 0)
        FailFlow(r_, kErrSetPaymentType, "ERROR SET PAYMENT TYPE");
      try {
        t_.Ingenico_SETTRANSTYPE("03");
      } catch (const FlowError&) {
        // A refused transaction type does not stop the sale.
      }
    }
    if (r_.cardAmount.empty()) FailFlow(r_, kErrNoAmount, "NO CC AMOUNT");
    const long rc = t_.Ingenico_SETAMOUNT(Cents(r_.cardAmount));
    platform::Pause(kStepPauseMs);
    if (rc != 0) FailFlow(r_, kErrSetAmount, "SET CC AMOUNT ERROR");
    WriteTrace("SET CC AMOUNT: " + TraceCopy(r_.cardAmount));
  }

  // Step 11.3: terminals that need 33.01 say at once whether a chip card is inserted.
  void AskChipCard() {
    const long rc = t_.Ingenico_SETEMV3301("", "");
    platform::Pause(kStepPauseMs);
    if (rc != 0) FailFlow(r_, kErrSetEmv3301, "SET EMV 3301 ERROR:" + std::to_string(rc));
    const std::string answer = t_.GetIngenicoProperty(kMsgEmv3301);
    if (answer.empty()) FailFlow(r_, kErrEmv3301NoResponse, "EMV 3301 NO RESPONSE");
    if (TagValue(answer, "P33_01_RES_F1_CHIP_CARD") == "I") {
      r_.contactless = false;
      r_.chipRead = true;
      r_.ISEMVFALLBACK = false;
      r_.quickChipMode = false;
    }
  }

  // Step 11.9: the ZIP code of a keyed card.
  void AskZip() {
    const long rc = t_.Ingenico_KEYINPUT("249", "", "0", "00", "09");
    const std::string answer = AwaitAnswer(kMsgNumericInput, r_.ENTRYTIMEOUT, kPollIntervalMs);
    if (answer.empty()) FailFlow(r_, kErrZipTimeout, "ZIP ENTRY TIMEOUT");
    WriteTrace("ZIP ENTRY", static_cast<int>(rc));
    const std::string exit = TagValue(answer, "P21_RES_EXIT_TYPE");
    if (exit == kExitZipCancelled) FailFlow(r_, kErrZipCancelled, "ZIP ENTRY CANCELLED");
    if (exit == kExitDeclined) FailFlow(r_, kErrZipDeclined, "ZIP ENTRY DECLINED");
    if (exit != kExitOk) FailFlow(r_, kErrZipEntry, "ZIP ENTRY ERROR");
    WriteTrace("ZIP ENTRY SUCCESS");
    r_.ZIP = TagValue(answer, "P21_RES_INPUT_DATA");
  }

  // Step 12.1: the PIN of a debit card.
  void AskPin() {
    if (t_.Ingenico_PINENTRY("14", r_.accountNumber) != 0)
      FailFlow(r_, kErrPinEntry, "PIN ENTRY ERROR");
    const std::string answer = AwaitAnswer(kMsgPinEntry, r_.ENTRYTIMEOUT, kPinPollIntervalMs);
    if (answer.empty()) FailFlow(r_, kErrPinTimeout, "PIN ENTRY TIMEOUT");
    const std::string status = TagValue(answer, "P31_RES_STATUS");
    if (status == kPinCancelled) FailFlow(r_, kErrPinCancelled, "PINENTRY CANCELLED");
    if (status == kExitDeclined) FailFlow(r_, kErrPinDeclined, "PINENTRY DECLINED");
    if (status != kExitOk) {
      WriteTrace("PINENTRY ERROR");
      FailFlow(r_, kErrPinExit, "PINENTRY EXIT " + status);
    }
    WriteTrace("PIN ENTERED");
    r_.pinBlock = TagValue(answer, "P31_RES_PIN_DATA_PINBLOCK");
    r_.pinKsn = SafeSubstr(TagValue(answer, "P31_RES_PIN_DATA"), 16, 20);
  }

  // Step 12: magnetic stripe and keyed path.
  void SendSwipedOrKeyed() {
    if (r_.ISDEBIT) AskPin();
    t_.Ingenico_DISPMSG("Processing...", 0);
    reply_ = RunGatewayTransaction(r_);
    const std::string& reply = reply_;
    r_.resultText = reply;
    std::string status =
        r_.isVazi ? LineValue(reply, "e_status", "\n") : TagValue(reply, "RESULT");
    WriteTrace("RESULT: " + TraceCopy(status));
    if (status.empty()) status = "ERROR";
    BuildReceiptAfterReply(r_, reply);

    // The card's part is done and the gateway's answer is the call's result. The PIN pad shows
    // it behind the call; a terminal that fails now goes to the trace, it must not hide an
    // approval from the host.
    r_.closingSteps.push_back([status] {
      ztIngenicoFuncs::MyZtIngenicoFuncs terminal;
      long rc = terminal.Ingenico_OFFLINE();
      if (rc != 0) WriteTrace("OFFLINE ERROR AFTER GATEWAY REPLY", static_cast<int>(rc));
      terminal.Ingenico_DISPMSG(status, 0);
      platform::Pause(kStatusHoldMs);
      rc = terminal.Ingenico_OFFLINE();
      platform::Pause(settleDelay);
      if (rc != 0) WriteTrace("OFFLINE ERROR AFTER GATEWAY REPLY", static_cast<int>(rc));
    });
  }

  // Step 13: chip cards go through the EMV dialogue or Quick Chip. Whatever the gateway
  // answered stays the call's reply, also when the flow fails after it.
  void RunChipBranch() {
    r_.resultText.clear();  // an earlier swipe's tracks are no gateway reply
    try {
      RunChipProcess();
    } catch (...) {
      reply_ = r_.resultText;
      throw;
    }
    reply_ = r_.resultText;
    r_.closingSteps.push_back([] {
      const long rc = ztIngenicoFuncs::MyZtIngenicoFuncs().Ingenico_OFFLINE();
      platform::Pause(settleDelay);
      WriteTrace("Offline After EMV Process:", static_cast<int>(rc));
    });
  }

  void RunChipProcess() {
    // The card source (or 33.01's answer) has set the flags that choose the path.
    if (r_.quickChipMode) {
      RunQuickChipRead();
    } else if (r_.contactless) {
      WriteTrace("CONTACLESS EMV MODE");
      RunEmvProcess(r_, t_);
    } else {
      const long rc = t_.Ingenico_SETEMV3300("", "");
      platform::Pause(kStepPauseMs);
      if (rc != 0) FailFlow(r_, kErrSetEmv3300, "SET EMV 3300 ERROR");
      RunEmvProcess(r_, t_);
    }
  }

  // Step 13.4: a Quick Chip terminal sends its result (33.05) straight away, or falls back to
  // the full dialogue and sends the authorisation request (33.02).
  void RunQuickChipRead() {
    std::string request, result;
    for (int pass = 0; pass < r_.ENTRYTIMEOUT; ++pass) {
      request = t_.GetIngenicoProperty(kMsgEmv3302);
      if (!request.empty()) break;
      result = t_.GetIngenicoProperty(kMsgEmv3305);
      if (!result.empty()) break;
      if (!AwaitPass({kMsgEmv3302, kMsgEmv3305}, kPollIntervalMs)) break;
    }
    if (request.empty() && result.empty()) FailFlow(r_, kErrEmv3302Timeout, "EMV3302 TIMEOUT");

    if (request.empty()) {
      r_.emvUpdateTags = EmvAnswerTags(result, emv::kAnswerTags3305);
    } else if (r_.contactless && r_.TRANSTYPE == "CREDIT") {
      // A contactless refund: the terminal sends the request data and then its result; both
      // lists go online together.
      WriteTrace("CLESS REFUND EMV Process");
      const std::string refundResult = AwaitAnswer(kMsgEmv3305, r_.ENTRYTIMEOUT, kPollIntervalMs);
      r_.emvUpdateTags = EmvAnswerTags(refundResult, emv::kAnswerTags3305) +
                         EmvAnswerTags(request, emv::kAnswerTags3302);
    } else {
      r_.quickChipMode = false;
      WriteTrace("Abbreviated EMV Process");
      t_.SetIngenicoProperty(kMsgEmv3302, request);  // the EMV process reads it from its slot
    }
    if (r_.quickChipMode)
      RunQuickChipProcess(r_, t_);
    else
      RunEmvProcess(r_, t_);
  }

  TransactionRecord& r_;
  std::string& reply_;
  ztIngenicoFuncs::MyZtIngenicoFuncs t_;
  TerminalCapabilities caps_;
};

}  // namespace

void RunCardPresentFlow(TransactionRecord& record, std::string& reply) {
  CardPresentFlow(record, reply).Run();
}

}  // namespace zt

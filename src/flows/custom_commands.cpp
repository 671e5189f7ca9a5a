#include "flows/custom_commands.h"

#include "flows/call_end.h"
#include "flows/call_failures.h"
#include "flows/card_read_flow.h"
#include "flows/card_reader_link.h"
#include "flows/slot_waits.h"
#include "flows/terminal_capabilities.h"
#include "output/trace_log.h"
#include "platform/platform.h"
#include "record/property_slots.h"
#include "terminal/terminal_commands.h"
#include "terminal_library/message_catalogue.h"
#include "terminal_library/terminal_library.h"
#include "text/text_helpers.h"
#include "ztIngenico.h"

namespace zt {
namespace {

// "12.50" -> 1250 (the amount is normalised, so its point stands before the last two digits).
long AmountCents(const std::string& amount) { return LeadingNumber(AmountDigits(amount)); }

// Pauses of the custom commands, in milliseconds (scaled by the pause setting).
constexpr int kStepPauseMs = 350;   // after connecting, before a download, on the failure path
constexpr int kShortPauseMs = 200;  // after most terminal steps
constexpr int kConnectSettleMs = 100;
constexpr int kRetryPauseMs = 3500;
constexpr int kPinPollIntervalMs = 900;
constexpr int kErrorDisplayMs = 5000;

constexpr int kDefaultPostTimeout = 120;
constexpr int kDefaultInitParam = 5555;

// The terminal keeps its time of day in this variable.
const char kTimeVariable[] = "201";
// Prompt index of the PIN entry form.
const char kPinPrompt[] = "14";
// The key serial number stands behind the PIN block in the terminal's PIN data.
constexpr std::size_t kKsnOffset = 16;
constexpr std::size_t kKsnLength = 20;

const char kSuccess[] = "<RESULT>SUCCESS</RESULT>";

// Message 51 brackets the changes to the terminal: parameter 291 is "0" before them and "1"
// after them; parameter 290 is "0" both times.
const char kBeforeChanges[] = "0";
const char kAfterChanges[] = "1";
const char kParam290[] = "0";

// PIN entry statuses and how each ends.
const char kPinOk[] = "0";
struct PinStatusRow {
  const char* status;
  int code;
  const char* message;
};
constexpr PinStatusRow kFailedPinStatuses[] = {
    {"1", kErrPinCancelled, "PINENTRY CANCELLED"},
    {"9", kErrPinDeclined, "PINENTRY DECLINED"},
};

void SendMessage51(const char* param291) {
  SetParamText(kP51ReqParam291, param291);
  SetParamText(kP51ReqParam290, kParam290);
  RBA_SDK_ProcessMessage(kMsgCustom51);
}

std::string OkOrNone(const std::string& value) { return value.empty() ? "NONE" : "OK"; }

class CustomCommandRun {
 public:
  CustomCommandRun(ztIngenicoFuncs::MyZtIngenicoFuncs& terminal, TransactionRecord& record,
                   const CustomRequest& request)
      : t_(terminal), r_(record), q_(request) {}

  void Run() {
    SetUpTerminal();
    switch (q_.command) {
      case CustomCommand::kSwipeForPin:
        SwipeForPin();
        break;
      case CustomCommand::kResetReader:
        ResetReader();
        break;
      case CustomCommand::kTestParam:
        r_.resultText = "<RESULT>" + q_.echo + "</RESULT>";
        break;
      case CustomCommand::kFileWrite:
        FileWrite();
        break;
      case CustomCommand::kGetInfo:
        r_.resultText = kSuccess + ("<UNITDATA>" + unitData_ + "<ENCTYPE>" + encryption_ +
                                    "</ENCTYPE>" + "</UNITDATA>");
        WriteTrace("GETUNITDATA RESULT:");
        break;
    }
  }

 private:
  // Terminal layer, connection, unit data and encryption setting: every command needs them.
  void SetUpTerminal() {
    InitializeReader(t_, r_, kShortPauseMs);
    ConnectReader(t_, r_, ConnectionKindOf(r_.CONNECTTO), r_.CONNECTTO, kStepPauseMs,
                  "CONNECTTO ERROR");
    platform::Pause(kConnectSettleMs);
    ReadUnitData();
    ReadEncryptionSetting();
  }

  // A terminal that is still busy refuses the unit data; it is asked once more after a pause.
  void ReadUnitData() {
    long rc = t_.Ingenico_GETUNITDATA();
    WriteTrace("Get M07 Unit Data: ", static_cast<int>(rc));
    platform::Pause(kShortPauseMs);
    if (rc != 0) {
      WriteTrace("GETUNITDATA ERROR", static_cast<int>(rc));
      platform::Pause(kRetryPauseMs);
      rc = t_.Ingenico_GETUNITDATA();
      WriteTrace("Get M07 Unit Data Retry: ", static_cast<int>(rc));
      platform::Pause(kStepPauseMs);
      if (rc != 0) {
        WriteTrace("GETUNITDATA ERROR");
        FailFlow(r_, kErrUnitData, "GET UNIT DATA ERROR");
      }
    }
    WriteTrace("GETUNITDATA RESULT:", static_cast<int>(rc));
    unitData_ = t_.GetIngenicoProperty(kMsgUnitData);
    caps_ = TakeUnitData(r_, unitData_);
  }

  void ReadEncryptionSetting() {
    const long rc = t_.Ingenico_CONFIGURATIONREAD(kEncryptionGroup, kEncryptionIndex);
    if (rc != 0) {
      WriteTrace("GET ENC CONFIG ERROR", static_cast<int>(rc));
      FailFlow(r_, kErrUnitData, "GET ENC CONFIG ERROR");
    }
    encryption_ = TagValue(t_.GetIngenicoProperty(kMsgConfigRead), "P61_RES_DATA_CONFIG_PARAMETER");
    WriteTrace("ENC CONFIG Code:" + encryption_);
    r_.encryptionMode = encryption_ == kEncryptionOn;
    platform::Pause(kShortPauseMs);
  }

  void SetTerminalTime() {
    t_.Ingenico_SETVARIABLE(kTimeVariable, TimeOfDayText(platform::LocalTime(platform::Now())));
  }

  // RESETREADER ------------------------------------------------------------------------------
  void ResetReader() {
    SendMessage51(kBeforeChanges);
    SetEmvParameters();
    Configure("Setting Common Debit...", "SET Common Debit ERROR",
              "SET Common Debit:", [&] { return t_.Ingenico_SETCOMMONDEBIT(false); });
    t_.Ingenico_DISPMSG("Setting Time...", 0);
    SetTerminalTime();
    if (caps_.quickChipCapable)
      Configure("Setting Quick Chip Config...", "SET EMV Quick Chip ERROR",
                "SET EMV Quick Chip:", [&] { return t_.Ingenico_SETEMVQuickChip(); });
    if (r_.PINBYPASSGiven || r_.AIDQUICKCHIPGiven)
      Configure("Setting AID Config...", "SET AID Config ERROR", "SET AID Config:", [&] {
        return t_.Ingenico_SETAIDConfig(r_.PINBYPASSGiven, r_.PINBYPASS, r_.AIDQUICKCHIPGiven,
                                        r_.AIDQUICKCHIP);
      });
    if (r_.ALLOWCVVGiven)
      Configure(
          "Setting CVV Config...", "SET CVV Config ERROR",
          std::string("SET INPUT CVV Config: ") + (r_.ALLOWCVV ? "[TRUE]" : "[FALSE]") + " RESULT:",
          [&] { return t_.Ingenico_SETKEYINCVV(r_.ALLOWCVV); });
    t_.Ingenico_DISPMSG("Done", 0);
    SendMessage51(kAfterChanges);
    t_.Ingenico_OFFLINE();
    r_.resultText = kSuccess;
  }

  // The EMV parameters are written once more after a pause when the terminal refuses them; the
  // message carries the first refusal's status.
  void SetEmvParameters() {
    t_.Ingenico_DISPMSG("Setting EMV Parameter...", 0);
    const long first = t_.Ingenico_SETEMVPARAM(true);
    long rc = first;
    platform::Pause(kShortPauseMs);
    if (rc != 0) {
      WriteTrace("SET EMV PARAM ERROR:", static_cast<int>(rc));
      platform::Pause(kRetryPauseMs);
      rc = t_.Ingenico_SETEMVPARAM(true);
      WriteTrace("SET EMV PARAM RETRY:", static_cast<int>(rc));
      platform::Pause(kStepPauseMs);
      if (rc != 0) {
        WriteTrace("SET EMV PARAM ERROR", static_cast<int>(rc));
        FailFlow(r_, kErrConfiguration, "SET EMV PARAM ERROR:" + std::to_string(first));
      }
    }
    WriteTrace("SET EMV PARAM:", static_cast<int>(rc));
  }

  // One configuration step: shown, run, and ending the call with 702 when refused.
  template <typename Step>
  void Configure(const char* shown, const std::string& errorText, const std::string& doneTrace,
                 Step step) {
    t_.Ingenico_DISPMSG(shown, 0);
    const long rc = step();
    platform::Pause(kShortPauseMs);
    if (rc != 0) {
      WriteTrace(errorText, static_cast<int>(rc));
      FailFlow(r_, kErrConfiguration, errorText + ":" + std::to_string(rc));
    }
    WriteTrace(doneTrace, static_cast<int>(rc));
  }

  // FILEWRITE --------------------------------------------------------------------------------
  void FileWrite() {
    SetTerminalTime();
    SendMessage51(kBeforeChanges);
    t_.Ingenico_DISPMSG("File Transmitting...0%", 0);
    platform::Pause(kStepPauseMs);
    platform::Pause(kShortPauseMs);
    // The file-write slot survives ClearData: an earlier call's answer must not pass for this
    // one's.
    t_.GetIngenicoProperty(kMsgFileWrite);
    const long rc = t_.Ingenico_FILEWRITE(q_.localFile, q_.fileName);
    r_.resultText = t_.GetIngenicoProperty(kMsgFileWrite);
    t_.Ingenico_OFFLINE();
    // Without an answer nothing was sent: the local file could not be read.
    if (r_.resultText.empty()) FailFlow(r_, kErrParameters, "PASSING DATA ERROR");
    if (rc == 0) {
      t_.Ingenico_DISPMSG("Restarting Reader...", 0);
      RBA_SDK_ProcessMessage(kMsgRestart);
    }
  }

  // SWIPEFORPIN ------------------------------------------------------------------------------
  void SwipeForPin() {
    if (r_.AMOUNT.empty()) FailFlow(r_, kErrNoAmount, "NO AMOUNT");
    const long rc = t_.Ingenico_SETAMOUNT(AmountCents(r_.AMOUNT));
    platform::Pause(kShortPauseMs);
    if (rc != 0) {
      WriteTrace("SET AMOUNT ERROR", static_cast<int>(rc));
      FailFlow(r_, kErrSetAmount, "SET AMOUNT ERROR");
    }
    SwipeCard(t_, r_, q_.polls);
    const std::string pinData = AskPin();
    // Which data were read, never the data themselves.
    r_.resultText = kSuccess + ("<TRACK2>" + OkOrNone(r_.track2) + "</TRACK2>" + "<TRACK3>" +
                                OkOrNone(r_.track3) + "</TRACK3>" + "<PINDATA>" +
                                OkOrNone(pinData) + "</PINDATA>");
    t_.Ingenico_OFFLINE();
  }

  // Takes pinBlock and pinKsn into the record; returns the terminal's PIN data.
  std::string AskPin() {
    const long rc = t_.Ingenico_PINENTRY(kPinPrompt, r_.accountNumber);
    if (rc != 0) {
      WriteTrace("SET PIN ENTRY ERROR", static_cast<int>(rc));
      FailFlow(r_, kErrPinEntry, "SET PIN ERROR");
    }
    const std::string answer = AwaitAnswer(kMsgPinEntry, q_.polls, kPinPollIntervalMs);
    if (answer.empty()) FailFlow(r_, kErrPinTimeout, "PIN ENTRY TIMEOUT");
    const std::string status = TagValue(answer, "P31_RES_STATUS");
    if (status != kPinOk) {
      for (const PinStatusRow& row : kFailedPinStatuses)
        if (status == row.status) FailFlow(r_, row.code, row.message);
      FailFlow(r_, kErrPinExit, "PINENTRY ERROR");
    }
    WriteTrace("PIN ENTERED");
    r_.pinBlock = TagValue(answer, "P31_RES_PIN_DATA_PINBLOCK");
    const std::string pinData = TagValue(answer, "P31_RES_PIN_DATA");
    r_.pinKsn = SafeSubstr(pinData, kKsnOffset, kKsnLength);
    return pinData;
  }

  ztIngenicoFuncs::MyZtIngenicoFuncs& t_;
  TransactionRecord& r_;
  const CustomRequest& q_;
  std::string unitData_;
  std::string encryption_;
  TerminalCapabilities caps_;
};

// What the trace keeps of the reply: an echo may hold the host's credentials, so only its size.
std::string TraceFormOfReply(const TransactionRecord& record, int failure) {
  if (record.TRANSTYPE == "TESTPARAM" && failure == 0)
    return "TESTPARAM ECHO, CHARACTERS: " + std::to_string(record.resultText.size());
  return record.resultText;
}

}  // namespace

TransactionRecord NewCustomRecord() {
  TransactionRecord record;
  record.POSTTIMEOUT = kDefaultPostTimeout;
  record.INIT_PARAM = kDefaultInitParam;
  return record;
}

std::string TimeOfDayText(const std::tm& local) {
  return std::to_string(local.tm_hour) + std::to_string(local.tm_min) +
         std::to_string(local.tm_sec);
}

void RunCustomCommand(ztIngenicoFuncs::MyZtIngenicoFuncs& terminal, TransactionRecord& record,
                      const CustomRequest& request) {
  CustomCommandRun(terminal, record, request).Run();
}

void FailCustomCommand(ztIngenicoFuncs::MyZtIngenicoFuncs& terminal, TransactionRecord& record,
                       int code, bool terminalTouched) {
  // Whatever the command left there (the tracks of a swipe whose PIN failed) never goes back.
  record.resultText.clear();
  try {
    record.resultText = ErrorResult(code, record.errorMessage);
    // A request refused before the terminal was reached leaves the terminal alone.
    if (!terminalTouched) return;
    terminal.Ingenico_DISPMSG(record.errorMessage, kErrorDisplayMs);
    terminal.Ingenico_ONLINE();
    platform::Pause(kStepPauseMs);
    terminal.Ingenico_OFFLINE();
    platform::Pause(kStepPauseMs);
  } catch (...) {
    // The reply is built; what failed after it only concerned the terminal.
  }
}

}  // namespace zt

namespace ztIngenicoFuncs {

char* MyZtIngenicoFuncs::Ingenico_ZtCustom(const char* parameters) {
  const zt::CallGate gate;
  if (!gate.entered()) return zt::RefuseConcurrentCall();
  zt::AwaitClosingSteps();  // an earlier call's PIN pad steps end before this call starts
  zt::RecordInstance(this);
  zt::TraceCallScope traceCall;  // the call's lines go to one open trace file
  ClearData();
  zt::TransactionRecord record = zt::NewCustomRecord();
  bool terminalTouched = false;
  const int failure = zt::RunCatchingFailures(record, [&] {
    const zt::CustomRequest request = zt::ParseCustomRequest(parameters ? parameters : "", record);
    terminalTouched = true;
    zt::RunCustomCommand(*this, record, request);
  });
  if (failure != 0) zt::FailCustomCommand(*this, record, failure, terminalTouched);

  char* copy = nullptr;
  try {
    copy = zt::EndCallAtPinPad(*this, record.resultText);
  } catch (...) {
    // Out of memory: the host receives the empty text.
  }
  // The reply's trace line follows the lines of the link's end.
  try {
    zt::WriteTrace(zt::TraceFormOfReply(record, failure));
  } catch (...) {
  }
  return copy;
}

}  // namespace ztIngenicoFuncs

// Transaction set-up: the amount with its "Total:" display, transaction and payment type, the
// host's answer to the terminal's authorization request, and the EMV messages 33.00, 33.01 and
// 33.04 that open, continue and close a chip transaction.
#include <cstdio>
#include <iterator>

#include "output/trace_log.h"
#include "record/property_slots.h"
#include "terminal/terminal_commands.h"
#include "terminal_library/message_catalogue.h"
#include "text/text_helpers.h"
#include "ztIngenico.h"

namespace zt {

namespace {

// The running total is shown in four display variables (kTotalDisplayVariables), written with
// message 28 and the response type below.
constexpr char kDisplayResponseType[] = "9";
constexpr std::size_t kTotalLine = 1;  // the variable that shows the total
constexpr char kBlankLine[] = "    ";
constexpr char kTotalLabel[] = "Total: ";
// The total line is a 22-byte text: the label and at most 14 characters of amount.
constexpr std::size_t kTotalAmountLimit = 14;

// Argument limits.
constexpr std::size_t kTransTypeLimit = 7;
constexpr std::size_t kPaymentTypeLimit = 3;
constexpr std::size_t kPaymentAmountLimit = 15;
constexpr std::size_t kResponseCodeLimit = 3;
constexpr std::size_t kResponseSecondLimit = 11;
constexpr std::size_t kResponseTextLimit = 23;
constexpr std::size_t kEmvTextLimit = 23;
constexpr std::size_t kEmv3301SecondLimit = 31;
constexpr std::size_t kEmv3304ShortLimit = 3;
constexpr std::size_t kIssuerDataLimit = 47;
constexpr std::size_t kIssuerScriptLimit = 527;

// Fixed fields of the authorization answer, by position (the sixth has no fixed length).
constexpr std::size_t kAuthorizationFieldLengths[] = {8, 4, 2, 6, 6};
constexpr char kAuthorizationFixed1[] = "12345678";
constexpr char kAuthorizationFixed2[] = "1212";
constexpr char kAuthorizationFixed5[] = "150623";

// Values of the EMV messages' status, packet number and packet type.
constexpr char kEmvStatusOk[] = "00";
constexpr char kEmvPacketNumber[] = "0";
constexpr char kEmvPacketType[] = "0";
constexpr char kEmvParam5000[] = "5000";

// The answers an earlier chip transaction may have left.
constexpr long kEmvAnswerSlots[] = {kMsgEmv3301, kMsgEmv3302, kMsgEmv3303, kMsgEmv3305};

int WriteDisplayLine(const char* variableId, const std::string& text) {
  SetParamText(kP28ReqResponseType, kDisplayResponseType);
  SetParamText(kP28ReqVariableId, variableId);
  SetParamText(kP28ReqVariableData, text);
  const int status = RBA_SDK_ProcessMessage(kMsgSetVariable);
  // Nothing of a refused write may ride along with the next message.
  if (status != kRbaOk) RBA_SDK_ResetParam(-1);
  return status;
}

std::string FixedField(const std::string& text, std::size_t length) {
  std::string field = CutText(text, length);
  field.resize(length, ' ');
  return field;
}

void EmptyEmvAnswerSlots() {
  for (long slot : kEmvAnswerSlots) propertySlots().Take(slot);
}

// Adds one hexadecimal value as an EMV tag of 33.04; a malformed text is left out with the
// trace line `failure`.
void AddHexTag(int32_t tag, const std::string& hex, const char* failure) {
  if (hex.empty()) return;
  std::string bytes;
  if (!HexToBytes(hex, &bytes)) {
    WriteTrace(failure, -1);
    return;
  }
  RBA_SDK_AddTagParam(kMsgEmv3304, tag, bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace

bool clearTotalDisplay() {
  bool all = true;
  for (const char* variable : kTotalDisplayVariables)
    all = WriteDisplayLine(variable, kBlankLine) == kRbaOk && all;
  return all;
}

bool setTotalDisplay(const std::string& amount) {
  bool all = true;
  for (std::size_t line = 0; line < std::size(kTotalDisplayVariables); ++line) {
    const std::string text =
        line == kTotalLine ? kTotalLabel + CutText(amount, kTotalAmountLimit) : kBlankLine;
    all = WriteDisplayLine(kTotalDisplayVariables[line], text) == kRbaOk && all;
  }
  return all;
}

long sendAuthorizationResponse(const std::string& p1, const std::string& p2, const std::string& p3,
                               const std::string& p4, const std::string& p5,
                               const std::string& p6) {
  SetParamText(kP50ReqAcquiringBankAnswer, FixedField(p1, kAuthorizationFieldLengths[0]));
  SetParamText(kP50ReqMerchantIdAnswer, FixedField(p2, kAuthorizationFieldLengths[1]));
  SetParamText(kP50ReqStoreIdAnswer, FixedField(p3, kAuthorizationFieldLengths[2]));
  SetParamText(kP50ReqPinPadIdAnswer, FixedField(p4, kAuthorizationFieldLengths[3]));
  SetParamText(kP50ReqStandardIndustryAnswer, FixedField(p5, kAuthorizationFieldLengths[4]));
  SetParamText(kP50ReqResponseText, p6);
  const int status = RBA_SDK_ProcessMessage(kMsgAuthorization);
  if (status != kRbaOk) return status;
  WriteTrace("AUTHORIZE MESSAGE SENT", traceLevel);
  return 0;
}

}  // namespace zt

namespace ztIngenicoFuncs {

long MyZtIngenicoFuncs::Ingenico_SETAMOUNT(long cents) {
  zt::RecordInstance(this);
  char digits[32];
  char shown[48];
  std::snprintf(digits, sizeof digits, "%09ld", cents);
  std::snprintf(shown, sizeof shown, "%.2f", static_cast<double>(cents) / 100.0);
  zt::clearTotalDisplay();
  if (!zt::setTotalDisplay(shown)) return -1;
  zt::SetParamText(zt::kP13ReqAmount, digits);
  return zt::RBA_SDK_ProcessMessage(zt::kMsgAmount);
}

long MyZtIngenicoFuncs::Ingenico_SETTRANSTYPE(std::string type) {
  zt::RecordInstance(this);
  zt::SetParamText(zt::kP14ReqTxnType, zt::CutText(type, zt::kTransTypeLimit));
  const int status = zt::RBA_SDK_ProcessMessage(zt::kMsgTransactionType);
  if (status != zt::kRbaOk) {
    zt::WriteTrace("SET TRANS TYPE FAILED: ", status);
    return status;
  }
  zt::WriteTrace("SET TRANS TYPE SUCCESS: ", 0);
  return 0;
}

long MyZtIngenicoFuncs::Ingenico_SETPAYMENTTYPE(std::string a, std::string b, std::string amount) {
  zt::RecordInstance(this);
  zt::SetParamText(zt::kP04ReqForcePaymentType, zt::CutText(a, zt::kPaymentTypeLimit));
  zt::SetParamText(zt::kP04ReqPaymentType, zt::CutText(b, zt::kPaymentTypeLimit));
  zt::SetParamText(zt::kP04ReqAmount, zt::CutText(amount, zt::kPaymentAmountLimit));
  return zt::RBA_SDK_ProcessMessage(zt::kMsgPaymentType);
}

long MyZtIngenicoFuncs::Ingenico_SETRESPONSE(std::string a, std::string b, std::string c) {
  zt::RecordInstance(this);
  return zt::sendAuthorizationResponse(
      zt::kAuthorizationFixed1, zt::kAuthorizationFixed2, zt::CutText(a, zt::kResponseCodeLimit),
      zt::CutText(b, zt::kResponseSecondLimit), zt::kAuthorizationFixed5,
      zt::CutText(c, zt::kResponseTextLimit));
}

long MyZtIngenicoFuncs::Ingenico_SETEMV3300(std::string a, std::string b) {
  zt::RecordInstance(this);
  zt::EmptyEmvAnswerSlots();
  zt::SetParamText(zt::kP3300ReqStatus, zt::kEmvStatusOk);
  zt::SetParamText(zt::kP3300ReqPacketNumber, zt::kEmvPacketNumber);
  zt::SetParamText(zt::kP3300ReqPacketType, zt::kEmvPacketType);
  zt::SetParamText(zt::kP3300ReqParam546, zt::kEmvParam5000);
  zt::SetParamText(zt::kP3300ReqParam544, zt::CutText(a, zt::kEmvTextLimit));
  zt::SetParamText(zt::kP3300ReqParam545, zt::CutText(b, zt::kEmvTextLimit));
  return zt::RBA_SDK_ProcessMessage(zt::kMsgEmv3300);
}

long MyZtIngenicoFuncs::Ingenico_SETEMV3301(std::string a, std::string b) {
  zt::RecordInstance(this);
  zt::EmptyEmvAnswerSlots();
  const zt::TerminalExchange exchange;
  zt::SetParamText(zt::kP3301ReqStatus, zt::kEmvStatusOk);
  zt::SetParamText(zt::kP3301ReqPacketNumber, zt::kEmvPacketNumber);
  zt::SetParamText(zt::kP3301ReqPacketType, zt::kEmvPacketType);
  zt::SetParamText(zt::kP3301ReqParam554, zt::CutText(a, zt::kEmvTextLimit));
  zt::SetParamText(zt::kP3301ReqParam555, zt::CutText(b, zt::kEmv3301SecondLimit));
  zt::SetParamText(zt::kP3301ReqParam556, zt::kEmvParam5000);
  const int status = zt::RBA_SDK_ProcessMessage(zt::kMsgEmv3301);
  // 33.01 is answered at once; its text is stored whatever the status, so a flow polling slot
  // 113 always finds an answer. A refused message has no answer values of its own: those of an
  // earlier chip transaction are never taken.
  const std::string chipCard =
      status == zt::kRbaOk ? zt::readParamSized(zt::kP3301ResChipCard) : std::string();
  zt::StoreResponse(zt::kMsgEmv3301, zt::MessageIdElement(zt::kMsgEmv3301) +
                                         zt::XmlElement("P33_01_RES_F1_CHIP_CARD", chipCard));
  return status;
}

long MyZtIngenicoFuncs::Ingenico_SETEMV3304(std::string code, std::string flag,
                                            std::string issuerData, std::string script1,
                                            std::string script2) {
  zt::RecordInstance(this);
  zt::SetParamText(zt::kP3304ReqStatus, zt::kEmvStatusOk);
  zt::SetParamText(zt::kP3304ReqPacketNumber, zt::kEmvPacketNumber);
  zt::SetParamText(zt::kP3304ReqPacketType, zt::kEmvPacketType);

  const std::string shortFlag = zt::CutText(flag, zt::kEmv3304ShortLimit);
  const std::string shortCode = zt::CutText(code, zt::kEmv3304ShortLimit);
  zt::RBA_SDK_AddTagParam(zt::kMsgEmv3304, zt::kTag1004Flag, shortFlag.data(),
                          static_cast<int32_t>(shortFlag.size()));
  zt::RBA_SDK_AddTagParam(zt::kMsgEmv3304, zt::kTag8AAuthResponseCode, shortCode.data(),
                          static_cast<int32_t>(shortCode.size()));
  zt::AddHexTag(zt::kTag91IssuerAuthenticationData, zt::CutText(issuerData, zt::kIssuerDataLimit),
                "Ingenico_SETEMV3304 Data: EXCEPTION_1: ");
  zt::AddHexTag(zt::kTag71IssuerScript1, zt::CutText(script1, zt::kIssuerScriptLimit),
                "Ingenico_SETEMV3304 Data: EXCEPTION_2: ");
  zt::AddHexTag(zt::kTag72IssuerScript2, zt::CutText(script2, zt::kIssuerScriptLimit),
                "Ingenico_SETEMV3304 Data: EXCEPTION_3: ");
  return zt::RBA_SDK_ProcessMessage(zt::kMsgEmv3304);
}

}  // namespace ztIngenicoFuncs

// Prompts and input: a message line, numeric input, PIN entry, the card read, the payment
// selector and the advertisement screen. The customer's answer arrives later through the
// message callback; these commands only start the prompt.
#include <initializer_list>

#include "output/trace_log.h"
#include "platform/platform.h"
#include "record/property_slots.h"
#include "terminal/terminal_commands.h"
#include "terminal_library/message_catalogue.h"
#include "ztIngenico.h"

namespace zt {

namespace {

// Forms stored on the terminal.
constexpr char kMessageForm[] = "MSG.K3Z";
constexpr char kSelectorForm[] = "PAY2.K3Z";
constexpr char kInputForm[] = "input.K3Z";

// Form element kinds.
constexpr char kElementText[] = "T";
constexpr char kElementButton[] = "B";

// Elements of the message form and the selector form.
constexpr char kPromptLineId[] = "PROMPTLINE1";
constexpr char kSelectorPromptId[] = "TPROMPT6";
constexpr char kCreditButtonId[] = "btnf1";
constexpr char kDebitButtonId[] = "btnf2";
constexpr char kAchButtonId[] = "btnf3";
constexpr char kCreditLabel[] = "Credit";
constexpr char kDebitLabel[] = "Debit";
constexpr char kAchLabel[] = "ACH";
constexpr char kHiddenButton[] = "H";  // the value that hides a button
constexpr char kOptionOffered = '1';

// PIN entry request values.
constexpr char kPinAccountPrefix[] = "D";
constexpr char kPinEncryptionConfiguration[] = "0";

// Advertisement switch: configuration group and index; only the first character of the value.
constexpr char kAdGroup[] = "0010";
constexpr char kAdIndex[] = "0001";

// Argument limits.
constexpr std::size_t kPromptLineLimit = 30;
constexpr std::size_t kKeyInputShortLimit = 3;
constexpr std::size_t kKeyInputDefaultLimit = 7;
constexpr std::size_t kPinPromptLimit = 7;
constexpr std::size_t kPinAccountLimit = 31;
constexpr std::size_t kCardReadPromptLimit = 47;
constexpr std::size_t kAdValueLimit = 1;

struct FormElement {
  const char* kind;
  const char* id;
  std::string value;
};

// Form request: the name, the first element with SetParam, every further one with AddParam.
int SendForm(const char* form, std::initializer_list<FormElement> elements) {
  SetParamText(kP24ReqFormName, form);
  bool first = true;
  for (const FormElement& e : elements) {
    auto store = first ? SetParamText : AddParamText;
    store(kP24ReqElementKind, e.kind);
    store(kP24ReqElementId, e.id);
    store(kP24ReqElementValue, e.value);
    first = false;
  }
  return RBA_SDK_ProcessMessage(kMsgForm);
}

}  // namespace

}  // namespace zt

namespace ztIngenicoFuncs {

long MyZtIngenicoFuncs::Ingenico_DISPMSG(std::string text, int pauseMs) {
  zt::RecordInstance(this);
  const int status = zt::SendForm(zt::kMessageForm, {{zt::kElementText, zt::kPromptLineId,
                                                      zt::CutText(text, zt::kPromptLineLimit)}});
  if (status != zt::kRbaOk)
    zt::WriteTrace("DISPLAY MSG FAILED:", status);
  else
    zt::WriteTrace("DISPLAY MSG:", 0);
  // The caller wants the text readable for this long, whether or not the terminal showed it.
  zt::platform::Pause(pauseMs);
  return status;
}

long MyZtIngenicoFuncs::Ingenico_KEYINPUT(std::string a, std::string b, std::string c,
                                          std::string d, std::string e) {
  zt::RecordInstance(this);
  zt::SetParamText(zt::kP21ReqDisplayFormat, zt::CutText(c, zt::kKeyInputShortLimit));
  zt::SetParamText(zt::kP21ReqMinLength, zt::CutText(d, zt::kKeyInputShortLimit));
  zt::SetParamText(zt::kP21ReqMaxLength, zt::CutText(e, zt::kKeyInputShortLimit));
  zt::SetParamText(zt::kP21ReqPromptIndex, zt::CutText(a, zt::kKeyInputShortLimit));
  zt::SetParamText(zt::kP21ReqDefaultText, zt::CutText(b, zt::kKeyInputDefaultLimit));
  zt::SetParamText(zt::kP21ReqFormName, zt::kInputForm);
  return zt::RBA_SDK_ProcessMessage(zt::kMsgNumericInput);
}

long MyZtIngenicoFuncs::Ingenico_PINENTRY(std::string a, std::string accountNumber) {
  zt::RecordInstance(this);
  zt::SetParamText(zt::kP31ReqCustomerAccountPrefix, zt::kPinAccountPrefix);
  zt::SetParamText(zt::kP31ReqSetEncryptionConfiguration, zt::kPinEncryptionConfiguration);
  zt::SetParamText(zt::kP31ReqPromptIndex, zt::CutText(a, zt::kPinPromptLimit));
  zt::SetParamText(zt::kP31ReqAccountNumber, zt::CutText(accountNumber, zt::kPinAccountLimit));
  return zt::RBA_SDK_ProcessMessage(zt::kMsgPinEntry);
}

long MyZtIngenicoFuncs::Ingenico_CARDREAD(std::string prompt, bool secondForm) {
  zt::RecordInstance(this);
  const std::string text = zt::CutText(prompt, zt::kCardReadPromptLimit);
  if (secondForm) {
    zt::SetParamText(zt::kP87ReqPromptText, text);
    return zt::RBA_SDK_ProcessMessage(zt::kMsgCardReadSecondForm);
  }
  zt::SetParamText(zt::kP23ReqPromptText, text);
  return zt::RBA_SDK_ProcessMessage(zt::kMsgCardRead);
}

long MyZtIngenicoFuncs::Ingenico_CUSTOMSELECTOR(std::string prompt, std::string options) {
  zt::RecordInstance(this);
  const bool debit = options.size() >= 1 && options[0] == zt::kOptionOffered;
  const bool ach = options.size() >= 2 && options[1] == zt::kOptionOffered;
  const int status = zt::SendForm(
      zt::kSelectorForm,
      {{zt::kElementText, zt::kSelectorPromptId, zt::CutText(prompt, zt::kPromptLineLimit)},
       {zt::kElementButton, zt::kCreditButtonId, zt::kCreditLabel},
       {zt::kElementButton, zt::kDebitButtonId, debit ? zt::kDebitLabel : zt::kHiddenButton},
       {zt::kElementButton, zt::kAchButtonId, ach ? zt::kAchLabel : zt::kHiddenButton}});
  if (status != zt::kRbaOk)
    zt::WriteTrace("FORM ENTRY: FAILED ", status);
  else
    zt::WriteTrace("FORM ENTRY ", 0);
  return status;
}

long MyZtIngenicoFuncs::Ingenico_ENABLEAD(std::string value) {
  zt::RecordInstance(this);
  return zt::WriteConfiguration(zt::kAdGroup, zt::kAdIndex, zt::CutText(value, zt::kAdValueLimit));
}

long MyZtIngenicoFuncs::Ingenico_SHOWAD() {
  zt::RecordInstance(this);
  return zt::RBA_SDK_ProcessMessage(zt::kMsgShowAd);
}

}  // namespace ztIngenicoFuncs

// Prompt and input commands: what reaches the terminal for each prompt.
#include <string>
#include <vector>

#include "support/work_dir.h"
#include "terminal_fixture.h"

namespace zt::test {
namespace {

using PromptCommands = TerminalFixture;

// One form element as the three strings the form request carries for it. Form() sends them in
// kind, id, value order.
struct FormElement {
  std::string kind, id, value;
};

// A form request: the form name, then (kind, id, value) per element.
ParamList Form(const std::string& name, const std::vector<FormElement>& elements) {
  // The form name goes first, so an expected list matches only when the name comes before every
  // element. Each element then adds three entries, so two elements give seven.
  ParamList out = {{kP24ReqFormName, name}};
  for (const FormElement& e : elements) {
    out.emplace_back(kP24ReqElementKind, e.kind);
    out.emplace_back(kP24ReqElementId, e.id);
    out.emplace_back(kP24ReqElementValue, e.value);
  }
  return out;
}

// The rows mark the limit. A 45-character text arrives as its first 30 characters, while texts of
// exactly 30 and of 29 characters arrive whole.
TEST_F(PromptCommands, DisplayMessageIsCutAt30Characters) {
  const std::string text45 = "Please remove the card and keep it in a safe.";
  const std::string text29(29, 'm');
  const struct {
    std::string text;
    std::string shown;
  } rows[] = {
      {text45, text45.substr(0, 30)},
      {std::string(30, 'x'), std::string(30, 'x')},
      {text29, text29},
  };
  for (const auto& row : rows) {
    // Clearing what was received before each call makes at(0) this row's message rather than one
    // from an earlier row.
    sim_->ClearReceived();
    EXPECT_EQ(0, funcs_.Ingenico_DISPMSG(row.text, 0));
    // The text travels as the single PROMPTLINE1 element of the MSG.K3Z form. Streaming row.text
    // names the row that fails.
    EXPECT_EQ(Form("MSG.K3Z", {{"T", "PROMPTLINE1", row.shown}}), ParamsOf(Sent(kMsgForm).at(0)))
        << row.text;
  }
}

TEST_F(PromptCommands, DisplayMessageTracesItsStatus) {
  ScopedWorkDir dir;
  // Both calls must return the status they trace, and the log lines end in "\r". The test looks
  // for those lines in the Logs file of the scoped working directory.
  EXPECT_EQ(0, funcs_.Ingenico_DISPMSG("Approved", 10));
  // From here the simulator answers the form message with -20. The next call returns exactly that
  // status and traces it as a failure.
  sim_->RefuseMessage(kMsgForm, -20);
  EXPECT_EQ(-20, funcs_.Ingenico_DISPMSG("Approved", 10));
  const std::string log = dir.ReadAll("Logs");
  EXPECT_NE(std::string::npos, log.find("DISPLAY MSG: 0\r"));
  EXPECT_NE(std::string::npos, log.find("DISPLAY MSG FAILED: -20\r"));
}

// The first character of the options turns on the Debit button and the second the ACH button. A
// button that is not offered carries "H". An empty or one-character string counts the missing
// positions as not offered. Credit is offered in every row.
TEST_F(PromptCommands, SelectorOffersButtonsByOption) {
  const struct {
    std::string options;
    const char* debit;
    const char* ach;
    const char* why;
  } rows[] = {
      {"10", "Debit", "H", "debit only"},     {"", "H", "H", "no options: both hidden"},
      {"11", "Debit", "ACH", "both offered"}, {"1", "Debit", "H", "one character: debit only"},
      {"01", "H", "ACH", "ACH only"},
  };
  for (const auto& row : rows) {
    sim_->ClearReceived();
    // The 35-character prompt arrives as the 30 characters of TPROMPT6 in the expected form.
    EXPECT_EQ(0, funcs_.Ingenico_CUSTOMSELECTOR(std::string(35, 'p'), row.options)) << row.why;
    const ParamList expected = Form("PAY2.K3Z", {{"T", "TPROMPT6", std::string(30, 'p')},
                                                 {"B", "btnf1", "Credit"},
                                                 {"B", "btnf2", row.debit},
                                                 {"B", "btnf3", row.ach}});
    EXPECT_EQ(expected, ParamsOf(Sent(kMsgForm).at(0))) << row.why;
  }
}

// The second-form flag picks both the message number and the parameter id for the prompt. A
// 60-character prompt is cut to 47 characters.
TEST_F(PromptCommands, CardReadFormChoosesMessageAndParameter) {
  const std::string prompt = "Please swipe or insert card";
  const struct {
    std::string prompt;
    bool secondForm;
    int message;
    int param;
    std::string sent;
  } rows[] = {
      {prompt, false, kMsgCardRead, kP23ReqPromptText, prompt},
      {prompt, true, kMsgCardReadSecondForm, kP87ReqPromptText, prompt},
      {std::string(60, 'q'), false, kMsgCardRead, kP23ReqPromptText, std::string(47, 'q')},
  };
  for (const auto& row : rows) {
    sim_->ClearReceived();
    funcs_.Ingenico_CARDREAD(row.prompt, row.secondForm);
    // The call's result is not checked. Instead the test waits up to 5000 for the message before
    // it reads what the terminal received.
    ASSERT_TRUE(sim_->WaitForMessage(row.message, 5000)) << row.message;
    const std::vector<int> numbers = SentNumbers();
    // Exactly one message must reach the terminal, so nothing is sent before or beside the
    // card-read request.
    ASSERT_EQ(1u, numbers.size());
    EXPECT_EQ(row.message, numbers[0]);
    EXPECT_EQ((ParamList{{row.param, row.sent}}), ParamsOf(Sent(row.message).at(0)));
  }
}

TEST_F(PromptCommands, InputPromptsSendTheirValuesInOrder) {
  // The arguments do not go out in call order. The third ("0") and fourth ("00") go out unchanged.
  // Then come the fifth cut to 3 ("0912" to "091"), the first cut to 3 ("2490" to "249") and the
  // second cut to 7 ("ABCDEFGH" to "ABCDEFG"). A fixed form name closes the list.
  EXPECT_EQ(0, funcs_.Ingenico_KEYINPUT("2490", "ABCDEFGH", "0", "00", "0912"));
  EXPECT_EQ((ParamList{{154, "0"},
                       {155, "00"},
                       {156, "091"},
                       {157, "249"},
                       {158, "ABCDEFG"},
                       {159, "input.K3Z"}}),
            ParamsOf(Sent(kMsgNumericInput).at(0)));

  // Two fixed values, "D" and "0", come first. Both arguments then follow unchanged and in call
  // order.
  EXPECT_EQ(0, funcs_.Ingenico_PINENTRY("14", "4111111111111111"));
  EXPECT_EQ((ParamList{{212, "D"}, {213, "0"}, {214, "14"}, {215, "4111111111111111"}}),
            ParamsOf(Sent(kMsgPinEntry).at(0)));
}

TEST_F(PromptCommands, AdvertisementSwitchSendsOneCharacter) {
  // "1" and "12" both send "1" as parameter 319, so only the first character is used. Parameters
  // 316 and 317 stay fixed.
  for (const char* value : {"1", "12"}) {
    sim_->ClearReceived();
    EXPECT_EQ(0, funcs_.Ingenico_ENABLEAD(value)) << value;
    EXPECT_EQ((ParamList{{316, "0010"}, {317, "0001"}, {319, "1"}}),
              ParamsOf(Sent(kMsgConfigWrite).at(0)))
        << value;
  }
  EXPECT_EQ(0, funcs_.Ingenico_SHOWAD());
  // Showing the advertisement sends its message with no parameters at all.
  EXPECT_TRUE(ParamsOf(Sent(kMsgShowAd).at(0)).empty());
}

}  // namespace
}  // namespace zt::test

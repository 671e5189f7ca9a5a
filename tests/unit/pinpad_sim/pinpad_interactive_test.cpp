// The interactive customer over the link: prompts wait for the person's act and are answered
// with what the person did; acts that fit no prompt are refused.
#include <gtest/gtest.h>

#include <cstdlib>

#include "emv_data.h"
#include "web_server.h"
#include "wire_client.h"

namespace zt::sim::test {
namespace {

// A scenario would answer within its think time (3 ms with the tests' pause scale); a prompt
// still unanswered after this long waits for the person.
constexpr int kQuietMs = 300;
// The prompt's account number differs from the swiped card's 4111111111111111, so the PIN entry
// answer's block is checked against this one.
const char kAccount[] = "4012888888881881";

class PinpadInteractive : public SimulatorTest {
 protected:
  // Each test starts the visa-swipe scenario in interactive mode, where prompts wait for acts
  // instead of the scenario's customer.
  void SetUp() override { StartWith("visa-swipe", "", /*interactive=*/true); }

  // Passes a scratch string when the caller wants no error text, so sim_->Act always has somewhere
  // to write it.
  bool Act(CustomerAct::Kind kind, const std::string& text = "", std::string* error = nullptr) {
    CustomerAct act;
    act.kind = kind;
    act.text = text;
    std::string scratch;
    return sim_->Act(act, error ? error : &scratch);
  }
  // Returns false without acting when PanelCard knows no such card; a refused act fails the test
  // with the simulator's error.
  bool Present(const std::string& panelCard) {
    CustomerAct act;
    act.kind = CustomerAct::kPresentCard;
    if (!PanelCard(panelCard, &act.card)) return false;
    std::string error;
    const bool ok = sim_->Act(act, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
  // Nothing arrives from the terminal for a while.
  bool Quiet() {
    wire::Message m;
    const bool got = client_.Next(&m, kQuietMs);
    if (got) ADD_FAILURE() << "the terminal sent message " << m.number;
    return !got;
  }
};

// The four prompts the library sends, each with what the cancel key answers.
wire::Message CardRead() { return Msg(kMsgCardRead, {{kP23ReqPromptText, "Please swipe card"}}); }
wire::Message PinEntry() {
  return Msg(kMsgPinEntry, {{kP31ReqCustomerAccountPrefix, "D"},
                            {kP31ReqSetEncryptionConfiguration, "0"},
                            {kP31ReqPromptIndex, "14"},
                            {kP31ReqAccountNumber, kAccount}});
}
// Minimum and maximum length 05 make this prompt accept exactly five digits, hence the error text
// "5 to 5 digits" below.
wire::Message ZipEntry() {
  return Msg(kMsgNumericInput, {{kP21ReqDisplayFormat, "0"},
                                {kP21ReqMinLength, "05"},
                                {kP21ReqMaxLength, "05"},
                                {kP21ReqPromptIndex, "249"},
                                {kP21ReqFormName, "input.K3Z"}});
}
// Elements repeat as kind, id, value triples; btnf2, labelled H, is hidden, so only btnf1 and
// btnf3 can be pressed.
wire::Message Selector() {
  return Msg(kMsgForm, {{kP24ReqFormName, "PAY2.K3Z"},
                        {kP24ReqElementKind, "T"}, {kP24ReqElementId, "TPROMPT6"},
                        {kP24ReqElementValue, "Choose"},
                        {kP24ReqElementKind, "B"}, {kP24ReqElementId, "btnf1"},
                        {kP24ReqElementValue, "Credit"},
                        {kP24ReqElementKind, "B"}, {kP24ReqElementId, "btnf2"},
                        {kP24ReqElementValue, "H"},
                        {kP24ReqElementKind, "B"}, {kP24ReqElementId, "btnf3"},
                        {kP24ReqElementValue, "ACH"}});
}

// The counter the PIN data's key serial number ends in (PinData's layout).
int KsnCounter(const std::string& pinData) {
  // Parses the last five characters as hex, so a block ending in 0000A gives 10; callers check the
  // 36-character length first, because a string shorter than five would make substr throw
  // std::out_of_range.
  return static_cast<int>(std::strtol(pinData.substr(pinData.size() - 5).c_str(), nullptr, 16));
}

// The cases share one link. Each prompt is sent and left unanswered, then the cancel key answers
// it with its own exit code: 2 for the card read, 1 for the rest. The wait then returns to
// nothing, so the next prompt starts clean.
TEST_F(PinpadInteractive, PromptsWaitAndTheCancelKeyEndsThem) {
  struct Case {
    const char* why;
    wire::Message prompt;
    Awaited awaited;
    int exitParam;
    const char* cancelExit;
  } cases[] = {
      {"card read", CardRead(), Awaited::kCard, kP23ResExitType, "2"},
      {"PIN entry", PinEntry(), Awaited::kPin, kP31ResStatus, "1"},
      {"numeric input", ZipEntry(), Awaited::kZip, kP21ResExitType, "1"},
      {"form with buttons", Selector(), Awaited::kButton, kP24ResExitType, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_EQ(0, client_.Send(c.prompt));
    EXPECT_EQ(sim_->Waiting().what, c.awaited);
    EXPECT_TRUE(Quiet());
    ASSERT_TRUE(Act(CustomerAct::kCancel));
    wire::Message a;
    ASSERT_TRUE(client_.NextOf(c.prompt.number, &a));
    EXPECT_EQ(Param(a, c.exitParam), c.cancelExit);
    EXPECT_EQ(a.params.size(), 1u) << "a cancelled prompt answers with its exit type alone";
    EXPECT_EQ(sim_->Waiting().what, Awaited::kNothing);
  }
}

TEST_F(PinpadInteractive, AnswersCarryWhatThePersonDid) {
  wire::Message a;
  ASSERT_EQ(0, client_.Send(CardRead()));
  ASSERT_TRUE(Present("swipe"));
  ASSERT_TRUE(client_.NextOf(kMsgCardRead, &a));
  EXPECT_EQ(Param(a, kP23ResExitType), "0");
  EXPECT_EQ(Param(a, kP23ResCardSource), "M");
  // rfind from position 0 matches only at the start, so this checks that the track 2 text begins
  // with the card number between ; and =.
  EXPECT_EQ(Param(a, kP23ResTrack2).rfind(";4111111111111111=", 0), 0u) << Param(a, kP23ResTrack2);

  ASSERT_EQ(0, client_.Send(PinEntry()));
  std::string error;
  // Three digits are refused and no answer goes out; the five-digit PIN after it is accepted.
  EXPECT_FALSE(Act(CustomerAct::kEnterPin, "123", &error));
  EXPECT_EQ(error, "a PIN has 4 to 12 digits");
  ASSERT_TRUE(Act(CustomerAct::kEnterPin, "98765"));
  ASSERT_TRUE(client_.NextOf(kMsgPinEntry, &a));
  const std::string pinData = Param(a, kP31ResPinData);
  ASSERT_EQ(pinData.size(), 36u);
  // The KSN counter cannot be known in advance, so it is read back from the answer and the block
  // recomputed for the typed PIN and kAccount.
  EXPECT_EQ(pinData, PinData("98765", kAccount, KsnCounter(pinData))) << "the typed PIN's block";

  ASSERT_EQ(0, client_.Send(ZipEntry()));
  EXPECT_FALSE(Act(CustomerAct::kEnterZip, "1234", &error)) << "the prompt asks for 5 digits";
  EXPECT_EQ(error, "this entry takes 5 to 5 digits");
  ASSERT_TRUE(Act(CustomerAct::kEnterZip, "90210"));
  ASSERT_TRUE(client_.NextOf(kMsgNumericInput, &a));
  EXPECT_EQ(Param(a, kP21ResInputData), "90210");

  ASSERT_EQ(0, client_.Send(Selector()));
  EXPECT_EQ(sim_->Waiting().buttons, (std::vector<std::string>{"btnf1", "btnf3"}));
  EXPECT_FALSE(Act(CustomerAct::kPressButton, "btnf2", &error)) << "a hidden button";
  EXPECT_EQ(error, "the form shows no button btnf2");
  ASSERT_TRUE(Act(CustomerAct::kPressButton, "btnf3"));
  ASSERT_TRUE(client_.NextOf(kMsgForm, &a));
  EXPECT_EQ(Param(a, kP24ResButtonId), "btnf3");
}

TEST_F(PinpadInteractive, ChipCardAsksForItsPinBeforeGoingOnline) {
  wire::Message a;
  ASSERT_EQ(0, client_.Send(CardRead()));
  ASSERT_TRUE(Present("chip"));
  ASSERT_TRUE(client_.NextOf(kMsgCardRead, &a));
  // A chip card answers with source S and, unlike a swipe, stays in the reader after the read.
  EXPECT_EQ(Param(a, kP23ResCardSource), "S");
  EXPECT_TRUE(sim_->Waiting().cardInReader);

  ASSERT_EQ(0, client_.Send(Msg(kMsgEmv3300)));
  // The 33.00 makes the simulator wait for the card's PIN, and no 33.02 is sent until the PIN is
  // entered.
  EXPECT_EQ(sim_->Waiting().what, Awaited::kEmvPin);
  EXPECT_TRUE(Quiet()) << "no authorisation request before the PIN";
  ASSERT_TRUE(Act(CustomerAct::kEnterPin, "4321"));
  ASSERT_TRUE(client_.NextOf(kMsgEmv3302, &a));
  const std::string pinData = Tag(a, kTag99PinData);
  ASSERT_EQ(pinData.size(), 36u);
  // The PIN block inside 33.02 is built over the card's own number, not the prompt account
  // kAccount used earlier.
  EXPECT_EQ(pinData, PinData("4321", "4111111111111111", KsnCounter(pinData)));
  EXPECT_EQ(Tag(a, kTag9F34CvmResults), std::string("\x42\x03\x00", 3)) << "online PIN";
  ASSERT_TRUE(client_.NextOf(kMsgEmv3303, &a));
  EXPECT_TRUE(sim_->Waiting().dialogueOpen);

  // Cancel while the terminal waits for the host's answer: the card's final word says so.
  ASSERT_TRUE(Act(CustomerAct::kCancel));
  ASSERT_TRUE(client_.NextOf(kMsgEmv3305, &a));
  EXPECT_EQ(Tag(a, kTag1010ErrorCode), "CAN");
  EXPECT_FALSE(sim_->Waiting().dialogueOpen);

  // Removing the card is a separate act, answered with a card status R though no message asked for
  // one.
  ASSERT_TRUE(Act(CustomerAct::kRemoveCard));
  ASSERT_TRUE(client_.NextOf(kMsgCardStatus, &a));
  EXPECT_EQ(Param(a, kP09ResCardStatus), "R");
  EXPECT_FALSE(sim_->Waiting().cardInReader);
}

// With no prompt pending, each act is refused with its own error text, and Quiet confirms a
// refusal sends nothing over the link.
TEST_F(PinpadInteractive, ActsThatFitNothingAreRefused) {
  struct Case {
    CustomerAct::Kind kind;
    const char* text;
    const char* error;
  } cases[] = {
      {CustomerAct::kPresentCard, "", "the PIN pad is not asking for a card"},
      {CustomerAct::kEnterPin, "1234", "the PIN pad is not asking for a PIN"},
      {CustomerAct::kEnterZip, "30301", "the PIN pad is not asking for digits"},
      {CustomerAct::kPressButton, "btnf1", "the PIN pad shows no button to press"},
      {CustomerAct::kCancel, "", "there is nothing to cancel"},
      {CustomerAct::kRemoveCard, "", "no card is in the reader"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(Act(c.kind, c.text, &error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
  EXPECT_TRUE(Quiet());
}

TEST_F(PinpadInteractive, OfflineEndsTheWait) {
  ASSERT_EQ(0, client_.Send(CardRead()));
  ASSERT_EQ(sim_->Waiting().what, Awaited::kCard);
  // An offline message from the library drops the pending card read, so a card presented
  // afterwards is refused.
  ASSERT_EQ(0, client_.Send(Msg(kMsgOffline, {{kP00ReqReasonCode, "1111"}})));
  EXPECT_EQ(sim_->Waiting().what, Awaited::kNothing);
  EXPECT_FALSE(Act(CustomerAct::kPresentCard));
}

TEST_F(PinpadInteractive, DropLinkClosesTheConnection) {
  ASSERT_TRUE(Act(CustomerAct::kDropLink));
  EXPECT_TRUE(client_.Closed());
}

using PinpadScenarioCustomer = SimulatorTest;

// Without interactive mode every act is refused with a hint to start it, and the scenario's card
// answers the card read itself, so nothing is left waiting.
TEST_F(PinpadScenarioCustomer, PlaysTheCustomerUnlessInteractive) {
  std::string error;
  CustomerAct act;
  act.kind = CustomerAct::kCancel;
  EXPECT_FALSE(sim_->Act(act, &error));
  EXPECT_EQ(error, "the scenario plays the customer (start the simulator interactive)");
  ASSERT_EQ(0, client_.Send(CardRead()));
  wire::Message a;
  EXPECT_TRUE(client_.NextOf(kMsgCardRead, &a)) << "the scenario's card answers by itself";
  EXPECT_EQ(sim_->Waiting().what, Awaited::kNothing);
}

}  // namespace
}  // namespace zt::sim::test

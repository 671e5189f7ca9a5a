// What the web page's PIN pad screen shows for the messages that passed the link.
#include "pad_screen.h"

#include <gtest/gtest.h>

#include "emv_data.h"
#include "terminal_library/message_catalogue.h"
#include "wire_client.h"

namespace zt::sim::test {
namespace {

// Pairs a message with whether the simulated pad received it or sent it, so a case can replay both
// sides of a dialogue in order.
struct Seen {
  Direction direction;
  wire::Message message;
};
// In marks a request arriving at the pad and Out the pad's own answer; both move the message into
// the pair.
Seen In(wire::Message m) { return {Direction::kReceived, std::move(m)}; }
Seen Out(wire::Message m) { return {Direction::kSent, std::move(m)}; }

// A 33.05 final message with status 00; the cases vary only its tags to choose the outcome.
wire::Message Final3305(std::vector<wire::Tag> tags) {
  return Msg(kMsgEmv3305, {{kP3305ResStatus, "00"}}, std::move(tags));
}
// Builds a form named F.K3Z in which each element adds three params in order (kind, id, value),
// with the id made as "id-" plus the value, so a button labelled ACH gets the id id-ACH checked
// below.
wire::Message Form(std::vector<std::pair<std::string, std::string>> elements) {
  wire::Message m = Msg(kMsgForm, {{kP24ReqFormName, "F.K3Z"}});
  for (const auto& [kind, value] : elements) {
    m.params.push_back({kP24ReqElementKind, kind});
    m.params.push_back({kP24ReqElementId, "id-" + value});
    m.params.push_back({kP24ReqElementValue, value});
  }
  return m;
}
const wire::Message kCardRead = Msg(kMsgCardRead, {{kP23ReqPromptText, "Please swipe card"}});

// Per the cases, a card read answer with source S reads "Chip card inserted", exit type 2 reads
// "Cancelled", and an offline message returns to the idle Welcome screen. A 33.05 shows APPROVED
// for response code 00 with cryptogram byte 0x40, or for code Y3 alone, and DECLINED for a zero
// byte; error code CAN's text replaces either.
TEST(PadScreen, FollowsTheMessages) {
  struct Case {
    const char* why;
    std::vector<Seen> seen;
    const char* kind;
    const char* title;
    bool waiting;
    const char* emv;
    const char* card;
  } cases[] = {
      {"card read asked", {In(kCardRead)}, "card", "Please swipe card", true, "", ""},
      {"card read answered",
       {In(kCardRead), Out(Msg(kMsgCardRead, {{kP23ResExitType, "0"}, {kP23ResCardSource, "S"}}))},
       "message", "Please wait...", false, "", "Chip card inserted"},
      {"card read cancelled",
       {In(kCardRead), Out(Msg(kMsgCardRead, {{kP23ResExitType, "2"}}))},
       "message", "Cancelled", false, "", ""},
      {"message line", {In(Form({{"T", "Processing..."}}))}, "message", "Processing...", false,
       "", ""},
      {"PIN asked", {In(Msg(kMsgPinEntry))}, "pin", "Enter PIN", true, "", ""},
      {"ZIP asked", {In(Msg(kMsgNumericInput))}, "zip", "Enter ZIP code", true, "", ""},
      {"the library gave up waiting",
       {In(kCardRead), In(Msg(kMsgOffline, {{kP00ReqReasonCode, "1111"}}))},
       "idle", "Welcome", false, "", ""},
      {"host approved, card agrees",
       {In(Msg(kMsgEmv3300)), Out(Msg(kMsgEmv3302)),
        Out(Final3305({{kTag8AAuthResponseCode, "00"}, {kTag9F27CryptogramInfo, "\x40"}}))},
       "message", "APPROVED", false, "APPROVED", ""},
      {"card declines",
       {Out(Final3305({{kTag8AAuthResponseCode, "00"}, {kTag9F27CryptogramInfo, std::string(1, '\0')}}))},
       "message", "DECLINED", false, "DECLINED", ""},
      {"approved offline", {Out(Final3305({{kTag8AAuthResponseCode, "Y3"}}))}, "message",
       "APPROVED", false, "APPROVED", ""},
      {"terminal error code",
       {Out(Final3305({{kTag1010ErrorCode, "CAN"}, {kTag9F27CryptogramInfo, std::string(1, '\0')}}))},
       "message", "Transaction cancelled", false, "Transaction cancelled", ""},
      {"waiting for the host",
       {In(Msg(kMsgEmv3300)), Out(Msg(kMsgEmv3302))}, "message", "Authorizing...", false,
       "Authorizing...", ""},
      {"card pulled during the dialogue",
       {In(Msg(kMsgEmv3300)), Out(Msg(kMsgEmv3302)),
        Out(Msg(kMsgCardStatus, {{kP09ResCardStatus, "R"}}))},
       "message", "Card removed", false, "Card removed", "Card removed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A new screen per case keeps state from an earlier case from changing the result.
    PadScreen screen;
    for (const Seen& s : c.seen) screen.Seen(s.direction, s.message);
    // A default CustomerWait leaves the screen to follow the messages alone; the second test shows
    // a wait changing it.
    const auto j = screen.Snapshot(CustomerWait());
    EXPECT_EQ(j["screen"]["kind"], c.kind);
    EXPECT_EQ(j["screen"]["title"], c.title);
    EXPECT_EQ(j["screen"]["waiting"], c.waiting);
    EXPECT_EQ(j["emv"], c.emv);
    EXPECT_EQ(j["card"], c.card);
  }
}

// Variables 000112 and 000113 fill the running total's second and third lines, and a
// whitespace-only value is expected as an empty line; 000406's data appears in none of the four
// lines.
TEST(PadScreen, RunningTotalAmountAndForms) {
  PadScreen screen;
  screen.Seen(Direction::kReceived,
              Msg(kMsgSetVariable, {{kP28ReqVariableId, "000112"}, {kP28ReqVariableData, "Total: 31.20"}}));
  screen.Seen(Direction::kReceived,
              Msg(kMsgSetVariable, {{kP28ReqVariableId, "000113"}, {kP28ReqVariableData, "    "}}));
  screen.Seen(Direction::kReceived,
              Msg(kMsgSetVariable, {{kP28ReqVariableId, "000406"}, {kP28ReqVariableData, "x"}}));
  // Nine digits in cents: 000003120 shows as 31.20.
  screen.Seen(Direction::kReceived, Msg(kMsgAmount, {{kP13ReqAmount, "000003120"}}));
  screen.Seen(Direction::kReceived,
              Form({{"T", "Choose"}, {"B", "Credit"}, {"B", "H"}, {"B", "ACH"}}));
  auto j = screen.Snapshot(CustomerWait());
  EXPECT_EQ(j["totalLines"], (std::vector<std::string>{"", "Total: 31.20", "", ""}))
      << "blank lines stay blank; other variables are no display lines";
  EXPECT_EQ(j["amount"], "31.20");
  EXPECT_EQ(j["screen"]["kind"], "form");
  EXPECT_EQ(j["screen"]["title"], "Choose");
  EXPECT_TRUE(j["screen"]["waiting"]);
  // Three buttons were sent; the one labelled H is expected to be left out, so ACH moves to index
  // 1.
  ASSERT_EQ(j["screen"]["buttons"].size(), 2u) << "the hidden button is not shown";
  EXPECT_EQ(j["screen"]["buttons"][1]["label"], "ACH");
  EXPECT_EQ(j["screen"]["buttons"][1]["id"], "id-ACH");

  // The chip card's own PIN prompt shows only in what the terminal waits for.
  CustomerWait wait;
  // No PIN message was seen, yet awaiting the card's PIN alone turns the screen into a PIN prompt.
  wait.what = Awaited::kEmvPin;
  j = screen.Snapshot(wait);
  EXPECT_EQ(j["screen"]["kind"], "pin");
  EXPECT_EQ(j["awaiting"], "emvPin");
}

// The expected text treats the digits as cents and drops leading zeros: 000000005 gives 0.05, a
// single 1 gives 0.01 and 000100000 gives 1000.00. An empty string stays empty, and text already
// holding a dot comes back unchanged.
TEST(PadScreen, AmountFromDigits) {
  struct Case {
    const char* digits;
    const char* shown;
  } cases[] = {
      {"000003120", "31.20"}, {"000000005", "0.05"}, {"1", "0.01"},
      {"", ""},               {"12.50", "12.50"},    {"000100000", "1000.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(AmountFromDigits(c.digits), c.shown) << c.digits;
}

}  // namespace
}  // namespace zt::sim::test

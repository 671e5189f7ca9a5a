// Card-present sales end to end: the library against the PIN pad simulator and the gateway
// simulator over loopback, the pauses scaled down.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "flows/card_present/card_present_fixture.h"
#include "platform/platform.h"
#include "record/property_slots.h"

namespace zt {
namespace {

using test_card_present::CardPresentTest;
using test_card_present::Code;
using test_card_present::Message;
using test_card_present::SaleParameters;

// One swiped sale end to end: exactly one SALE reaches the gateway, carrying the swiped track, the
// amount as given and CARDPRESENT. Run waits for the PIN pad's closing steps, so Count and
// Displayed below see the whole dialogue, closing messages included.
TEST_F(CardPresentTest, SwipedSaleApproved) {
  UseBuiltIn("visa-swipe");
  const std::string result = Run(SaleParameters("10.00"));
  EXPECT_EQ(TagValue(result, "RESULT"), "APPROVAL") << result;
  const auto sales = GatewayRequests("SALE");
  ASSERT_EQ(sales.size(), 1u);
  // The comparison with an empty value checks only that a track was sent, not what it holds.
  EXPECT_NE(TagValue(sales[0], "TRACK1"), "") << "the swiped track goes to the gateway";
  EXPECT_EQ(TagValue(sales[0], "ZTSALEAMOUNT"), "10.00");
  EXPECT_EQ(TagValue(sales[0], "CARDPRESENT"), "TRUE");
  // Amount, card read, "Processing...", the result on the display, two offlines.
  EXPECT_EQ(Count(kMsgAmount), 1);
  EXPECT_EQ(Count(kMsgCardRead), 1);
  // At least two offline messages are required; more are allowed, so extra ones in the closing
  // steps do not fail the test.
  EXPECT_GE(Count(kMsgOffline), 2);
  const auto shown = Displayed();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Processing..."), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), "APPROVAL"), shown.end());
  // The receipt was written, without the card number.
  const std::string receipts = workDir_.ReadAll("Receipts");
  EXPECT_NE(receipts.find("Result: APPROVAL"), std::string::npos) << receipts;
  // The test card number must appear nowhere in the receipt text, even though the receipt was
  // written for that card.
  EXPECT_EQ(receipts.find("4111111111111111"), std::string::npos);
  // The device report reached the event log.
  EXPECT_NE(platform::LastEventReport().find("\"manufacturer\": \"Ingenico\""), std::string::npos);
}

// A gateway rule turns the sale into a decline; the reply's RESULT is passed through to the host
// as it came.
TEST_F(CardPresentTest, SwipedSaleDeclinedReturnsTheReply) {
  UseBuiltIn("visa-swipe");
  UseGatewayRules(R"({"rules":[{"type":"SALE","outcome":"decline"}]})");
  const std::string result = Run(SaleParameters("10.00"));
  EXPECT_EQ(TagValue(result, "RESULT"), "DECLINED") << result;
  // An empty Code means the result has no error code, so a decline is not reported as a library
  // error.
  EXPECT_EQ(Code(result), "") << "a decline is the gateway's reply, not an error result";
}

// Keyed entry with ALLOWZIP: the card number, expiry, CVV2 and ZIP come from PIN pad prompts and
// no track data is sent.
TEST_F(CardPresentTest, KeyedSaleWithZipAndCvv) {
  UseBuiltIn("keyed");
  const std::string result = Run(SaleParameters("10.00", "<ALLOWZIP>1</ALLOWZIP>"));
  EXPECT_EQ(TagValue(result, "RESULT"), "APPROVAL") << result;
  const auto sales = GatewayRequests("SALE");
  ASSERT_EQ(sales.size(), 1u);
  // 30301 is the ZIP the keyed scenario types; it must reach the SALE request unchanged.
  EXPECT_EQ(TagValue(sales[0], "ZIP"), "30301") << "the ZIP typed on the PIN pad";
  EXPECT_NE(TagValue(sales[0], "CARDNUMBER"), "");
  EXPECT_EQ(TagValue(sales[0], "EXP_MM"), "12");
  EXPECT_EQ(TagValue(sales[0], "EXP_YY"), "29");
  EXPECT_NE(TagValue(sales[0], "CVV2"), "");
  EXPECT_EQ(TagValue(sales[0], "TRACK1"), "");
  // Exactly one numeric input prompt is sent to the pad in this keyed flow.
  EXPECT_EQ(Count(kMsgNumericInput), 1);
}

// Each case makes one PIN pad prompt fail, by a cancel status or by no answer, and gives the error
// code and message the result must carry. The extra parameters switch on the prompt the fault
// targets: ALLOWZIP for the ZIP prompt, ISDEBIT for the PIN prompt.
TEST_F(CardPresentTest, PromptFailures) {
  struct Case {
    const char* scenario;
    const char* extra;
    const char* code;
    const char* message;
  } cases[] = {
      {R"({"card":{"kind":"keyed"},"faults":{"cancel":{"zip":"1"}}})", "<ALLOWZIP>1</ALLOWZIP>",
       "742", "ZIP ENTRY CANCELLED"},
      {R"({"card":{"kind":"keyed"},"faults":{"noAnswer":["zip"]}})", "<ALLOWZIP>1</ALLOWZIP>",
       "741", "ZIP ENTRY TIMEOUT"},
      {R"({"card":{"kind":"swipe","pan":"4012888888881881"},"faults":{"cancel":{"pin":"1"}}})",
       "<ISDEBIT>1</ISDEBIT>", "713", "PINENTRY CANCELLED"},
      {R"({"card":{"kind":"swipe","pan":"4012888888881881"},"faults":{"noAnswer":["pin"]}})",
       "<ISDEBIT>1</ISDEBIT>", "712", "PIN ENTRY TIMEOUT"},
      {R"({"faults":{"cancel":{"cardRead":"2"}}})", "", "708", "CARD READ CANCELLED"},
      {R"({"faults":{"cancel":{"cardRead":"9"}}})", "", "709", "CARD READ DECLINED"},
      {R"({"faults":{"cancel":{"cardRead":"5"}}})", "", "710", "CARD READ ERROR"},
      {R"({"faults":{"noAnswer":["cardRead"]}})", "", "707", "CARD READ TIMEOUT"},
  };
  // All cases share one fixture. ClearReceived at the end of each case keeps earlier cases' pad
  // messages out of Displayed. Gateway exchanges are not cleared, so the empty-SALE check holds
  // across the loop only because no case sends a sale.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    UseScenario(c.scenario);
    const std::string result = Run(SaleParameters("10.00", c.extra));
    EXPECT_EQ(Code(result), c.code) << result;
    EXPECT_EQ(Message(result), c.message);
    // A prompt failure ends the transaction before any gateway request is made.
    EXPECT_TRUE(GatewayRequests("SALE").empty()) << "nothing reaches the gateway";
    const auto shown = Displayed();
    EXPECT_NE(std::find(shown.begin(), shown.end(), c.message), shown.end())
        << "the failure is shown on the PIN pad";
    pinpad_->ClearReceived();
  }
}

// An ENTRYTIMEOUT of 10 still ends with 707. The log must name the card read timeout with its
// code.
TEST_F(CardPresentTest, CardReadTimeoutPollsEntryTimeoutTimes) {
  UseScenario(R"({"faults":{"noAnswer":["cardRead"]}})");
  const std::string result = Run(SaleParameters("10.00", "<ENTRYTIMEOUT>10</ENTRYTIMEOUT>"));
  EXPECT_EQ(Code(result), "707") << "ENTRYTIMEOUT below 30 counts as 30 polls";
  const std::string log = workDir_.ReadAll("Logs");
  EXPECT_NE(log.find("CARD READ TIMEOUT 707"), std::string::npos) << log;
}

// Debit swipe with ISDEBIT: the request carries a PIN block, its KSN and track 2, but no track 1.
// The pad gets one PIN entry prompt.
TEST_F(CardPresentTest, DebitSaleSendsThePinBlock) {
  UseBuiltIn("debit-swipe");
  const std::string result = Run(SaleParameters("10.00", "<ISDEBIT>1</ISDEBIT>"));
  EXPECT_EQ(TagValue(result, "RESULT"), "APPROVAL") << result;
  const auto sales = GatewayRequests("SALE");
  ASSERT_EQ(sales.size(), 1u);
  // The simulator records card data masked: only presence can be checked here.
  EXPECT_NE(TagValue(sales[0], "DEBITPIN"), "");
  EXPECT_NE(TagValue(sales[0], "DEBITKSN"), "");
  EXPECT_NE(TagValue(sales[0], "TRACK2"), "") << "debit sends track 2";
  EXPECT_EQ(TagValue(sales[0], "TRACK1"), "");
  EXPECT_EQ(Count(kMsgPinEntry), 1);
}

// TRANSTYPE CREDIT sends a payment type message to the pad. Its amount field is 12.34 written in
// cents and zero-padded to nine digits, which gives 000001234.
TEST_F(CardPresentTest, CreditSetsThePaymentType) {
  UseBuiltIn("visa-swipe");
  const std::string result = Run(SaleParameters("12.34", "", "CREDIT"));
  EXPECT_EQ(TagValue(result, "RESULT"), "APPROVAL") << result;
  bool sawPaymentType = false;
  // Every payment type message must carry the amount field. ASSERT_NE stops the test before the
  // dereference if it is missing.
  for (const auto& m : pinpad_->Received()) {
    if (m.number != kMsgPaymentType) continue;
    sawPaymentType = true;
    ASSERT_NE(m.Find(kP04ReqAmount), nullptr);
    EXPECT_EQ(*m.Find(kP04ReqAmount), "000001234");
    EXPECT_EQ(*m.Find(kP04ReqPaymentType), "B");
  }
  EXPECT_TRUE(sawPaymentType);
  // Exactly one transaction type message is sent to the pad for this credit.
  EXPECT_EQ(Count(kMsgTransactionType), 1);
}

// Three runs with HASCONSUMERFEE, each under a different GETCONSUMERFEE rule: a fee, a declined
// fee request and no response. The last two must stop with their own error codes.
TEST_F(CardPresentTest, ConsumerFee) {
  UseBuiltIn("visa-swipe");
  UseGatewayRules(R"({"rules":[{"type":"GETCONSUMERFEE","fee":"1.50"}]})");
  std::string result = Run(SaleParameters("10.00", "<HASCONSUMERFEE>1</HASCONSUMERFEE>"));
  EXPECT_EQ(TagValue(result, "RESULT"), "APPROVAL") << result;
  const auto sales = GatewayRequests("SALE");
  ASSERT_EQ(sales.size(), 1u);
  // The amount set on the PIN pad is the card amount the fee reply gave.
  const auto amounts = pinpad_->Received();
  std::string cents;
  // If several amount messages carry the field, the last one wins. 10.00 plus the 1.50 fee is
  // 11.50, which is 000001150 in nine-digit cents.
  for (const auto& m : amounts)
    if (m.number == kMsgAmount && m.Find(kP13ReqAmount)) cents = *m.Find(kP13ReqAmount);
  EXPECT_EQ(cents, "000001150");

  // A declined fee request gives 747, and its RESTEXT becomes the error message.
  UseGatewayRules(R"({"rules":[{"type":"GETCONSUMERFEE","outcome":"decline","restext":"NO FEE"}]})");
  result = Run(SaleParameters("10.00", "<HASCONSUMERFEE>1</HASCONSUMERFEE>"));
  EXPECT_EQ(Code(result), "747") << result;
  EXPECT_EQ(Message(result), "NO FEE");

  // No reply to the fee request gives 746 with SVR NO RESPONSE.
  UseGatewayRules(R"({"rules":[{"type":"GETCONSUMERFEE","outcome":"no-response"}]})");
  result = Run(SaleParameters("10.00", "<HASCONSUMERFEE>1</HASCONSUMERFEE>"));
  EXPECT_EQ(Code(result), "746") << result;
  EXPECT_EQ(Message(result), "SVR NO RESPONSE");
}

// A swipe from a card the scenario gives service code 201 is refused with 733 and INSERT TO EMV
// SLOT, after the card read was asked once more.
TEST_F(CardPresentTest, ChipCardSwiped) {
  const char* chipSwipe = R"({"card":{"kind":"swipe","serviceCode":"201"}})";
  UseScenario(chipSwipe);
  std::string result = Run(SaleParameters("10.00"));
  EXPECT_EQ(Code(result), "733") << result;
  EXPECT_EQ(Message(result), "INSERT TO EMV SLOT");
  EXPECT_EQ(Count(kMsgCardRead), 2) << "asked once more after the first swipe";

  pinpad_->ClearReceived();
  // ISEMVFALLBACK lets the same kind of swipe through as a fallback. sales.back() takes the newest
  // SALE, since gateway exchanges accumulate across runs.
  result = Run(SaleParameters("10.00", "<ISEMVFALLBACK>1</ISEMVFALLBACK>"));
  EXPECT_EQ(TagValue(result, "RESULT"), "APPROVAL") << result;
  const auto sales = GatewayRequests("SALE");
  ASSERT_FALSE(sales.empty());
  EXPECT_EQ(TagValue(sales.back(), "EMVFALLBACK"), "TRUE");
  EXPECT_EQ(TagValue(sales.back(), "TRACK1"), "") << "a fallback sends track 2 only";
}

// Two set-up failures in one test: first the pad refuses unit data, then nothing answers the
// connect.
TEST_F(CardPresentTest, TerminalSetUpFailures) {
  // The PIN pad refuses unit data twice: one retry, then 705.
  UseScenario(R"({"faults":{"refuse":[{"message":7,"status":-10}]}})");
  std::string result = Run(SaleParameters("10.00"));
  EXPECT_EQ(Code(result), "705") << result;
  EXPECT_EQ(Message(result), "GET UNIT DATA ERROR");
  // Two unit data requests are expected: the first attempt and one retry.
  EXPECT_EQ(Count(kMsgUnitData), 2);

  // Nothing listens on the port: the connect status is in the message.
  pinpad_->Stop();
  result = Run(SaleParameters("10.00"));
  EXPECT_EQ(Code(result), "701") << result;
  // rfind at position 0 tests for a prefix. The connect status after the dash is not fixed by the
  // test.
  EXPECT_EQ(Message(result).rfind("CONNECT ERROR: -", 0), 0u) << result;
}

// A gateway reply without RESULT is handed to the host byte for byte, while the pad shows ERROR.
TEST_F(CardPresentTest, ReplyWithoutResultShowsError) {
  UseBuiltIn("visa-swipe");
  const std::string reply = "<PAYMENTRESPONSE><RESTEXT>ODD</RESTEXT></PAYMENTRESPONSE>";
  UseGatewayRules(R"({"rules":[{"type":"SALE","outcome":"reply","reply":")" + reply + R"("}]})");
  const std::string result = Run(SaleParameters("10.00"));
  EXPECT_EQ(result, reply) << "the host receives the reply unchanged";
  const auto shown = Displayed();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "ERROR"), shown.end());
}

// The wait ends as soon as the link is lost, not after the whole read budget; the code stays the
// one for no card.
TEST_F(CardPresentTest, LinkDroppedDuringCardReadEndsWithAnError) {
  // The simulator drops the link at the card read. The result keeps 707 and no SALE is sent.
  UseScenario(R"({"faults":{"dropLinkAt":"cardRead"}})");
  const std::string result = Run(SaleParameters("10.00"));
  EXPECT_EQ(Code(result), "707") << result;
  EXPECT_TRUE(GatewayRequests("SALE").empty());
  const std::string log = workDir_.ReadAll("Logs");
  // The log line names the awaited message and ends with a carriage return, which the search
  // includes.
  EXPECT_NE(log.find("TERMINAL LINK LOST WHILE WAITING FOR MESSAGE 23\r"), std::string::npos) << log;
}

}  // namespace
}  // namespace zt

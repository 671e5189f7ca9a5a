// Chip sales end to end through Ingenico_ProcessOnDemand: contact and contactless EMV, Quick
// Chip and its fall-backs, against the PIN pad and gateway simulators over loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flows/card_present/card_present_fixture.h"

namespace zt {
namespace {

using test_card_present::CardPresentTest;
using test_card_present::Code;
using test_card_present::Message;
using test_card_present::SaleParameters;

// Adds two helpers on top of CardPresentTest: the authorisation response codes sent to the card in
// 33.04 messages, and the contents of the Logs folder.
class ChipSaleTest : public CardPresentTest {
 protected:
  // The 8A values the library sent to the card in 33.04, in order.
  std::vector<std::string> ResponseCodesToCard() const {
    // Values are collected across all 33.04 messages in the order received. No 33.04 gives an
    // empty vector, so comparing with a one-element vector checks exactly one 8A value.
    std::vector<std::string> out;
    for (const auto& m : pinpad_->Received())
      if (m.number == kMsgEmv3304)
        for (const auto& t : m.tags)
          if (t.tag == kTag8AAuthResponseCode) out.push_back(t.value);
    return out;
  }
  std::string TraceLog() const { return workDir_.ReadAll("Logs"); }
};

// Contact chip sale approved online: one 33.00 start, one 33.04 carrying 00 to the card, a SALE
// with merged EMV tags and track 2, and an UPDATEEMV afterwards.
TEST_F(ChipSaleTest, ContactChipSaleApproved) {
  UseBuiltIn("chip");
  const std::string result = Run(SaleParameters("10.00"));
  EXPECT_EQ(TagValue(result, "RESULT"), "APPROVAL") << result;
  EXPECT_EQ(Code(result), "");
  EXPECT_EQ(Count(kMsgEmv3300), 1);
  EXPECT_EQ(ResponseCodesToCard(), std::vector<std::string>{"00"});

  const auto sales = GatewayRequests("SALE");
  ASSERT_EQ(sales.size(), 1u);
  const std::string emv = TagValue(sales[0], "EMVTAG");
  // EMVTAG is a run of T<tag>:<value>; entries. The tags from 33.03 must be merged into the 33.02
  // list.
  EXPECT_NE(emv.find("T9B:E800;"), std::string::npos) << "33.03 merged in: " << emv;
  EXPECT_NE(emv.find("TDF79:EMVL2-4.3i;TDF78:80012345601234;"), std::string::npos) << emv;
  // The track 2 equivalent tag must not appear in EMVTAG, while track 2 itself is sent in its own
  // field.
  EXPECT_EQ(emv.find("T57:"), std::string::npos) << "track 2 equivalent stays off the request";
  EXPECT_NE(TagValue(sales[0], "TRACK2"), "");

  // The contact path shows the amount again once the card asks for it.
  EXPECT_EQ(Count(kMsgAmount), 2);
  // The last payment type message carrying an amount decides the flag. 10.00 must appear as
  // 000001000.
  bool paymentType = false;
  for (const auto& m : pinpad_->Received())
    if (m.number == kMsgPaymentType && m.Find(kP04ReqAmount))
      paymentType = *m.Find(kP04ReqAmount) == "000001000";
  EXPECT_TRUE(paymentType);

  // Exactly one UPDATEEMV, tied to the sale by the ZTUNIQUEID the host received.
  const auto updates = GatewayRequests("UPDATEEMV");
  ASSERT_EQ(updates.size(), 1u) << "the card's final data reach the gateway";
  EXPECT_EQ(TagValue(updates[0], "ZTUNIQUEID"), TagValue(result, "ZTUNIQUEID"));
  EXPECT_NE(TagValue(updates[0], "EMVTAG").find("T9F27:40;"), std::string::npos);
  // An approved chip sale needs no reversal, so no VOID is expected.
  EXPECT_TRUE(GatewayRequests("VOID").empty());

  const std::string receipts = workDir_.ReadAll("Receipts");
  EXPECT_NE(receipts.find("Result: APPROVAL"), std::string::npos) << receipts;
  const std::string log = TraceLog();
  EXPECT_NE(log.find("EMV Process"), std::string::npos);
  EXPECT_NE(log.find("Offline After EMV Process: 0"), std::string::npos) << log;
}

// Contactless EMV skips the 33.00 start and the payment type message and shows the amount once. It
// still sends 33.04 and UPDATEEMV, and the SALE is marked CONTACTLESS.
TEST_F(ChipSaleTest, ContactlessEmvSendsNoPaymentTypeOrStart) {
  UseBuiltIn("contactless");
  const std::string result = Run(SaleParameters("10.00"));
  EXPECT_EQ(TagValue(result, "RESULT"), "APPROVAL") << result;
  EXPECT_EQ(Count(kMsgEmv3300), 0);
  EXPECT_EQ(Count(kMsgPaymentType), 0);
  EXPECT_EQ(Count(kMsgAmount), 1) << "only the amount before the card read";
  EXPECT_EQ(ResponseCodesToCard(), std::vector<std::string>{"00"});
  const auto sales = GatewayRequests("SALE");
  ASSERT_EQ(sales.size(), 1u);
  EXPECT_EQ(TagValue(sales[0], "CONTACTLESS"), "TRUE");
  EXPECT_EQ(GatewayRequests("UPDATEEMV").size(), 1u);
  EXPECT_NE(TraceLog().find("CONTACLESS EMV MODE"), std::string::npos);
}

// The code sent to the card in 33.04 follows the gateway. An EMV answer decides it when one is
// present; otherwise an APPROVAL result gives 00 and anything else gives 05.
TEST_F(ChipSaleTest, HostAnswerReachesTheCard) {
  const std::string approvalWithoutEmv =
      "<PAYMENTRESPONSE><RESULT>APPROVAL</RESULT><ZTUNIQUEID>77</ZTUNIQUEID></PAYMENTRESPONSE>";
  const std::string declineWithoutEmv =
      "<PAYMENTRESPONSE><RESULT>DECLINED</RESULT><ZTUNIQUEID>78</ZTUNIQUEID></PAYMENTRESPONSE>";
  struct Case {
    std::string amount, rules, code, result, why;
  } cases[] = {
      {"10.01", "", "05", "DECLINED", "the gateway's EMV answer declines"},
      {"10.00",
       R"({"rules":[{"type":"SALE","outcome":"reply","reply":")" + approvalWithoutEmv + R"("}]})",
       "00", "APPROVAL", "no EMV answer: approval gives 00"},
      {"10.00",
       R"({"rules":[{"type":"SALE","outcome":"reply","reply":")" + declineWithoutEmv + R"("}]})",
       "05", "DECLINED", "no EMV answer: anything else gives 05"},
  };
  // Each case reloads the chip card and sets its own gateway rules, with an empty object when
  // there are none. ClearReceived keeps each case's 33.04 codes apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    UseBuiltIn("chip");
    UseGatewayRules(c.rules.empty() ? "{}" : c.rules);
    const std::string result = Run(SaleParameters(c.amount));
    EXPECT_EQ(ResponseCodesToCard(), std::vector<std::string>{c.code});
    EXPECT_EQ(TagValue(result, "RESULT"), c.result) << result;
    // Even a declined chip sale has no error code: the gateway's decision is returned as the
    // reply.
    EXPECT_EQ(Code(result), "") << "the host's decision is the reply, not an error";
    EXPECT_TRUE(GatewayRequests("VOID").empty());
    pinpad_->ClearReceived();
  }
}

// The same rule for VAZI replies: e_zt_emvres overrides e_status for the card. Without
// e_zt_emvres, an approved status gives 00.
TEST_F(ChipSaleTest, VaziHostAnswerReachesTheCard) {
  struct Case {
    std::string rules, code, status, why;
  } cases[] = {
      {"{}", "00", "approved", "the gateway's own EMV answer"},
      {R"({"rules":[{"outcome":"reply","format":"vazi",
          "reply":"e_status=approved\ne_transactionid=55\ne_zt_emvres=T8A:3035;\n"}]})",
       "05", "approved", "the EMV answer, not the status, speaks to the card"},
      {R"({"rules":[{"outcome":"reply","format":"vazi",
          "reply":"e_status=approved\ne_transactionid=56\n"}]})",
       "00", "approved", "no EMV answer: the VAZI approval gives 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    UseBuiltIn("chip");
    UseGatewayRules(c.rules);
    std::string parameters = SaleParameters("10.00");
    // SaleParameters always begins with the XML type tag, so replacing that many leading
    // characters switches the request to VAZI.
    parameters.replace(0, std::string("<ZTTYPE>XML</ZTTYPE>").size(), "<ZTTYPE>VAZI</ZTTYPE>");
    const std::string result = Run(parameters);
    // VAZI results are key=value lines, so the status is read per line with a newline separator.
    EXPECT_EQ(LineValue(result, "e_status", "\n"), c.status) << result;
    EXPECT_EQ(ResponseCodesToCard(), std::vector<std::string>{c.code});
    pinpad_->ClearReceived();
  }
  // Gateway exchanges accumulate over the three cases, so one UPDATEEMV per case gives three in
  // total.
  EXPECT_EQ(GatewayRequests("UPDATEEMV").size(), 3u);
}

// After the gateway approves a sale, a later chip failure must void it. The void carries
// EMVAUTOREVERSAL, the sale's ZTUNIQUEID and a REASONCODE that depends on the failure.
TEST_F(ChipSaleTest, AutomaticReversals) {
  struct Case {
    const char* scenario;
    const char* code;
    const char* message;
    const char* reason;  // REASONCODE of the VOID
    bool updateSent;
  } cases[] = {
      {R"({"card":{"kind":"chip","cardDeclines":true}})", "731", "ERROR CARDRESPONSE", "2517",
       true},
      {R"({"card":{"kind":"chip"},"faults":{"refuse":[{"message":116}]}})", "729",
       "SETEMV3304 ERROR", "2502", false},
      {R"({"card":{"kind":"chip"},"faults":{"removeCardAt":"3305"}})", "717", "CARD REMOVED R", "",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    UseScenario(c.scenario);
    // Exchanges accumulate across cases. Counting starts at before, so each case looks only at its
    // own requests.
    const std::size_t before = gateway_->Exchanges().size();
    const std::string result = Run(SaleParameters("10.00"));
    EXPECT_EQ(Code(result), c.code) << result;
    EXPECT_EQ(Message(result), c.message);

    std::vector<std::string> sales, voids, updates;
    const auto exchanges = gateway_->Exchanges();
    for (std::size_t i = before; i < exchanges.size(); ++i) {
      const std::string type = TagValue(exchanges[i].request, "ZTTRANSACTIONTYPE");
      if (type == "SALE") sales.push_back(exchanges[i].reply);
      if (type == "VOID") voids.push_back(exchanges[i].request);
      if (type == "UPDATEEMV") updates.push_back(exchanges[i].request);
    }
    // Replies are kept for SALE so their ZTUNIQUEID can be compared with the VOID request's.
    ASSERT_EQ(sales.size(), 1u);
    ASSERT_EQ(voids.size(), 1u) << "what the gateway approved is reversed";
    EXPECT_EQ(TagValue(voids[0], "ZTUNIQUEID"), TagValue(sales[0], "ZTUNIQUEID"));
    EXPECT_EQ(TagValue(voids[0], "EMVAUTOREVERSAL"), "TRUE");
    // The card removal case expects an empty REASONCODE.
    EXPECT_EQ(TagValue(voids[0], "REASONCODE"), c.reason);
    // Only the card-decline case sends UPDATEEMV before the void.
    EXPECT_EQ(updates.size(), c.updateSent ? 1u : 0u);
    pinpad_->ClearReceived();
  }
}

// The terminal ends the EMV dialogue, by an error code, an offline decision, a cancel, a card
// removal, a missing answer, a missing track tag or a missing 33.03. Each case gives its own code
// and message, no SALE is sent and the message is shown on the pad.
TEST_F(ChipSaleTest, TerminalEndsTheTransaction) {
  struct Case {
    const char* scenario;
    const char* code;
    const char* message;
  } cases[] = {
      {R"({"card":{"kind":"chip","errorCode":"CAN"}})", "725", "Transaction cancelled"},
      {R"({"card":{"kind":"chip","errorCode":"CEXP"}})", "720", "Card/application expired"},
      {R"({"card":{"kind":"chip","errorCode":"CABLK"}})", "719", "Card blocked"},
      {R"({"card":{"kind":"chip","errorCode":"CRPRE"}})", "717", "Card removed prematurely"},
      {R"({"card":{"kind":"chip","errorCode":"CNSUP","errorAt":"3303"}})", "718",
       "Card not supported"},
      {R"({"card":{"kind":"chip","offlineDecision":"Y3"}})", "726", "OFFLINE APPROVED"},
      {R"({"card":{"kind":"chip","offlineDecision":"Z1"}})", "727", "OFFLINE DECLINED"},
      {R"({"card":{"kind":"chip"},"faults":{"cancel":"3303"}})", "725", "USER CANCELLED E"},
      {R"({"card":{"kind":"chip"},"faults":{"removeCardAt":"3303"}})", "717", "CARD REMOVED R"},
      {R"({"card":{"kind":"chip"},"faults":{"noAnswer":["3302"]}})", "721", "EMV3302 TIMEOUT"},
      {R"({"card":{"kind":"chip","tags":{"3302":{"57":null}}}})", "722", "ERROR EMV TRACK"},
      {R"({"card":{"kind":"chip","skip3303":true}})", "728", "EMV3303 TIMEOUT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    UseScenario(c.scenario);
    const std::string result = Run(SaleParameters("10.00"));
    EXPECT_EQ(Code(result), c.code) << result;
    EXPECT_EQ(Message(result), c.message);
    // Like the prompt failures, this check spans all cases because gateway exchanges are never
    // cleared.
    EXPECT_TRUE(GatewayRequests("SALE").empty()) << "the gateway is not asked";
    EXPECT_TRUE(WasShown(c.message)) << "the failure is shown on the PIN pad";
    pinpad_->ClearReceived();
  }
}

// Y3 is an offline approval: the result carries 726, but a receipt is still written and the
// decision is logged.
TEST_F(ChipSaleTest, OfflineApprovalBuildsAReceipt) {
  UseScenario(R"({"card":{"kind":"chip","offlineDecision":"Y3"}})");
  const std::string result = Run(SaleParameters("10.00"));
  EXPECT_EQ(Code(result), "726") << result;
  EXPECT_NE(TraceLog().find("Auth Response: Y3"), std::string::npos);
  EXPECT_NE(workDir_.ReadAll("Receipts"), "");
}

// A chip refund whose terminal never sends 33.03 still goes online, with only the 33.02 tags.
TEST_F(ChipSaleTest, RefundWithout3303GoesOnline) {
  UseScenario(R"({"card":{"kind":"chip","skip3303":true}})");
  const std::string result = Run(SaleParameters("10.00", "", "CREDIT"));
  EXPECT_EQ(TagValue(result, "RESULT"), "APPROVAL") << result;
  const auto credits = GatewayRequests("CREDIT");
  ASSERT_EQ(credits.size(), 1u);
  // T9B, merged from 33.03 in the contact sale, must be absent here.
  EXPECT_EQ(TagValue(credits[0], "EMVTAG").find("T9B:"), std::string::npos)
      << "the 33.02 tags alone";
}

// An error code sent in place of 33.03 ends a refund with 718, and no CREDIT is sent.
TEST_F(ChipSaleTest, TerminalErrorInPlaceOf3303StopsARefund) {
  // The terminal has ended the dialogue: a refund must not be authorised online after it.
  UseScenario(R"({"card":{"kind":"chip","errorCode":"CDIV","errorAt":"3303"}})");
  const std::string result = Run(SaleParameters("10.00", "", "CREDIT"));
  EXPECT_EQ(Code(result), "718") << result;
  EXPECT_EQ(Message(result), "Card data invalid");
  EXPECT_TRUE(GatewayRequests("CREDIT").empty());
}

// Quick Chip ---------------------------------------------------------------------------------

TEST_F(ChipSaleTest, QuickChipDecisionsThatGoOnline) {
  // Each listed Quick Chip decision still goes online. before counts earlier SALEs because
  // exchanges accumulate across the loop, so exactly one new SALE is expected per decision.
  for (const char* decision : {"Z3", "Y3", "Y1"}) {
    SCOPED_TRACE(decision);
    UseScenario(std::string(R"({"card":{"kind":"quickchip","quickChipDecision":")") + decision +
            R"("}})");
    const std::size_t before = GatewayRequests("SALE").size();
    const std::string result = Run(SaleParameters("10.00"));
    EXPECT_EQ(TagValue(result, "RESULT"), "APPROVAL") << result;
    const auto sales = GatewayRequests("SALE");
    ASSERT_EQ(sales.size(), before + 1);
    EXPECT_EQ(TagValue(sales.back(), "QUICKCHIP"), "TRUE");
    // The 33.05 tag list, including T8A, goes into EMVTAG.
    EXPECT_NE(TagValue(sales.back(), "EMVTAG").find("T8A:"), std::string::npos)
        << "the 33.05 list goes online";
    EXPECT_TRUE(WasShown("Processing..."));
    EXPECT_TRUE(WasShown("APPROVAL")) << "the status is shown";
    // Quick Chip uses neither the 33.00 start nor the 33.04 answer to the card.
    EXPECT_EQ(Count(kMsgEmv3300), 0);
    EXPECT_EQ(Count(kMsgEmv3304), 0);
    pinpad_->ClearReceived();
  }
  // After all three decisions, no UPDATEEMV or VOID has been sent.
  EXPECT_TRUE(GatewayRequests("UPDATEEMV").empty());
  EXPECT_TRUE(GatewayRequests("VOID").empty());
  const std::string log = TraceLog();
  EXPECT_NE(log.find("Quick Chip Process"), std::string::npos);
  EXPECT_NE(log.find("Auth Response: Y3"), std::string::npos);
  // The 33.05 list is logged with its card and PIN data hidden.
  EXPECT_NE(log.find("EMV3305: "), std::string::npos);
  // In the logged 33.05 list, track 2 equivalent and PAN values are replaced by three asterisks.
  EXPECT_NE(log.find("T57:***;"), std::string::npos) << log;
  EXPECT_NE(log.find("T5A:***;"), std::string::npos);
}

// Quick Chip endings that stop before the gateway: an offline decline, a missing 8A, terminal
// error codes, a missing track tag and an unanswered 33.05. Each case gives its own code and
// message.
TEST_F(ChipSaleTest, QuickChipEndings) {
  struct Case {
    const char* scenario;
    const char* type;
    const char* code;
    const char* message;
  } cases[] = {
      {R"({"card":{"kind":"quickchip","quickChipDecision":"Z1"}})", "SALE", "727",
       "OFFLINE DECLINED Z1"},
      {R"({"card":{"kind":"quickchip","tags":{"3305":{"8A":null}}}})", "SALE", "727",
       "EMPTY RESPONSE T8A"},
      {R"({"card":{"kind":"quickchip","errorCode":"CAN"}})", "SALE", "725",
       "Transaction cancelled"},
      {R"({"card":{"kind":"quickchip","errorCode":"CEXP"}})", "SALE", "720",
       "Card/application expired"},
      {R"({"card":{"kind":"quickchip","tags":{"3305":{"57":null}}}})", "SALE", "722",
       "ERROR EMV TRACK"},
      {R"({"card":{"kind":"quickchip"},"faults":{"noAnswer":["3305"]}})", "SALE", "721",
       "EMV3302 TIMEOUT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    UseScenario(c.scenario);
    const std::string result = Run(SaleParameters("10.00", "", c.type));
    EXPECT_EQ(Code(result), c.code) << result;
    EXPECT_EQ(Message(result), c.message);
    // Filtering by the case's type checks that no request of that type was ever sent in the test.
    EXPECT_TRUE(GatewayRequests(c.type).empty());
  }
}

// A Quick Chip refund whose 33.05 has no 8A still goes online, unlike the sale case with the same
// gap.
TEST_F(ChipSaleTest, QuickChipRefundWithoutDecisionGoesOnline) {
  UseScenario(R"({"card":{"kind":"quickchip","tags":{"3305":{"8A":null}}}})");
  const std::string result = Run(SaleParameters("10.00", "", "CREDIT"));
  EXPECT_EQ(TagValue(result, "RESULT"), "APPROVAL") << result;
  EXPECT_EQ(GatewayRequests("CREDIT").size(), 1u);
}

// As with the swiped sale, a reply without RESULT reaches the host unchanged and the pad shows
// ERROR.
TEST_F(ChipSaleTest, QuickChipReplyWithoutResultShowsError) {
  UseBuiltIn("quickchip");
  const std::string reply = "<PAYMENTRESPONSE><RESTEXT>ODD</RESTEXT></PAYMENTRESPONSE>";
  UseGatewayRules(R"({"rules":[{"type":"SALE","outcome":"reply","reply":")" + reply + R"("}]})");
  const std::string result = Run(SaleParameters("10.00"));
  EXPECT_EQ(result, reply) << "the host receives the reply unchanged";
  EXPECT_TRUE(WasShown("ERROR"));
}

// Contactless Quick Chip marks the single SALE both CONTACTLESS and QUICKCHIP.
TEST_F(ChipSaleTest, ContactlessQuickChip) {
  UseScenario(R"({"card":{"kind":"quickchip-contactless"}})");
  const std::string result = Run(SaleParameters("10.00"));
  EXPECT_EQ(TagValue(result, "RESULT"), "APPROVAL") << result;
  const auto sales = GatewayRequests("SALE");
  ASSERT_EQ(sales.size(), 1u);
  EXPECT_EQ(TagValue(sales[0], "CONTACTLESS"), "TRUE");
  EXPECT_EQ(TagValue(sales[0], "QUICKCHIP"), "TRUE");
}

// A read that answers with 33.02 runs the full dialogue and is logged as Abbreviated EMV Process.
// It sends 33.04 and UPDATEEMV, and its SALE no longer carries QUICKCHIP.
TEST_F(ChipSaleTest, QuickChipReadThatSends3302RunsTheFullDialogue) {
  // The terminal was asked for Quick Chip but falls back to 33.02/33.03.
  UseScenario(R"({"card":{"kind":"contactless","source":"Q"}})");
  const std::string result = Run(SaleParameters("10.00"));
  EXPECT_EQ(TagValue(result, "RESULT"), "APPROVAL") << result;
  EXPECT_NE(TraceLog().find("Abbreviated EMV Process"), std::string::npos);
  EXPECT_EQ(ResponseCodesToCard(), std::vector<std::string>{"00"});
  EXPECT_EQ(GatewayRequests("UPDATEEMV").size(), 1u);
  const auto sales = GatewayRequests("SALE");
  ASSERT_EQ(sales.size(), 1u);
  EXPECT_EQ(TagValue(sales[0], "QUICKCHIP"), "") << "no longer a Quick Chip transaction";
}

// The scenario sends message 117 after 33.02 with 8A and 9F27 tags. The CREDIT's EMVTAG must start
// with those tags, for example T8A:5A33;T9F27:00;, followed by the 33.02 request data such as
// T9F02.
TEST_F(ChipSaleTest, ContactlessQuickChipRefundSendsBothLists) {
  // A contactless refund: the terminal sends 33.02 and then its result, without 33.04.
  UseScenario(R"({"card":{"kind":"contactless","source":"q","skip3303":true},
              "send":[{"after":"3302","message":117,"params":{"609":"00","610":"0","611":"0"},
                       "tags":{"8A":"5A33","9F27":"00"}}]})");
  const std::string result = Run(SaleParameters("10.00", "", "CREDIT"));
  EXPECT_EQ(TagValue(result, "RESULT"), "APPROVAL") << result;
  EXPECT_NE(TraceLog().find("CLESS REFUND EMV Process"), std::string::npos);
  const auto credits = GatewayRequests("CREDIT");
  ASSERT_EQ(credits.size(), 1u);
  const std::string emv = TagValue(credits[0], "EMVTAG");
  EXPECT_EQ(emv.rfind("T8A:5A33;T9F27:00;", 0), 0u) << "the result first: " << emv;
  EXPECT_NE(emv.find("T9F02:"), std::string::npos) << "then the request data: " << emv;
  // No 33.04 is sent to the card on this contactless refund path.
  EXPECT_EQ(Count(kMsgEmv3304), 0);
}

}  // namespace
}  // namespace zt

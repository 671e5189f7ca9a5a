// The money invariant under every fault after the gateway call: once the gateway has approved a
// transaction, or may have, the call ends with the approval in the host's result or with a
// reversal (a VOID) the gateway simulator has journaled; never with an empty result.
//
// One table: each card path (swipe, keyed, debit, chip, contactless, Quick Chip, a card-not-
// present refund, a VAZI swipe) crossed with each fault that can strike after the gateway is
// asked (the terminal: no answer, a refused message, the link dropped, the card removed; the
// gateway: its reply dropped, the no-response marker, an empty body, the reversal's replies
// dropped too), and a REFUND and a FORCE that name an earlier transaction and lose their reply,
// which must leave that transaction alone. Each row is checked against the simulator's ledger
// and journal: every transaction the row made that is still approved is the one the host holds
// the approval of. Time is bounded by the test timeout only.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "flows/simulators_fixture.h"
#include "gateway/gateway_client.h"
#include "record/call_gate.h"
#include "scenario.h"
#include "support/heap_result.h"
#include "terminal_library/message_catalogue.h"
#include "text/text_helpers.h"
#include "ztIngenico.h"

namespace zt::test {
namespace {

enum class Path { kSwipe, kKeyed, kDebit, kChip, kContactless, kQuickChip, kRefund, kVaziSwipe };

enum class Fault {
  kTerminalNoAnswer,      // the terminal never answers the message after the gateway call
  kTerminalRefused,       // it refuses that message
  kLinkDropped,           // the link drops there
  kCardRemoved,           // the card is taken out there
  kReplyDropped,          // the gateway approves; its reply is lost mid-way
  kMarker,                // the gateway approves; its reply holds the no-response marker
  kEmptyBody,             // the gateway approves; its reply is empty
  kReversalReplyDropped,  // the reply is lost, and so are the replies to the reversal's attempts
};

enum class Expect {
  kApproval,         // the host holds the approval; no VOID
  kReversed,         // a VOID undid the approval; the host's result is no approval
  kReversalPending,  // the VOIDs went unanswered: the error result says PENDING
};

struct Row {
  Path path;
  Fault fault;
  const char* step;  // where the fault strikes
  Expect expected;
  const char* code;  // ERRORCODE of the result when it is an error result, else ""
  const char* traced = "";  // a trace line that shows the fault struck
};

// The rows: terminal faults after the gateway call differ by path (the chip dialogue is still
// open after it, the other paths have finished the card's part); gateway faults do not.
const Row kRows[] = {
    // Swiped, keyed and debit cards: the offline message (0) is the first after the gateway.
    {Path::kSwipe, Fault::kTerminalNoAnswer, "offline", Expect::kApproval, "",
     "OFFLINE ERROR AFTER GATEWAY REPLY -"},
    {Path::kSwipe, Fault::kTerminalRefused, "offline", Expect::kApproval, "",
     "OFFLINE ERROR AFTER GATEWAY REPLY -"},
    {Path::kSwipe, Fault::kLinkDropped, "offline", Expect::kApproval, "",
     "OFFLINE ERROR AFTER GATEWAY REPLY -"},
    {Path::kSwipe, Fault::kCardRemoved, "offline", Expect::kApproval, ""},
    {Path::kKeyed, Fault::kTerminalNoAnswer, "offline", Expect::kApproval, "",
     "OFFLINE ERROR AFTER GATEWAY REPLY -"},
    {Path::kKeyed, Fault::kTerminalRefused, "offline", Expect::kApproval, "",
     "OFFLINE ERROR AFTER GATEWAY REPLY -"},
    {Path::kKeyed, Fault::kLinkDropped, "offline", Expect::kApproval, "",
     "OFFLINE ERROR AFTER GATEWAY REPLY -"},
    {Path::kKeyed, Fault::kCardRemoved, "offline", Expect::kApproval, ""},
    {Path::kDebit, Fault::kTerminalNoAnswer, "offline", Expect::kApproval, "",
     "OFFLINE ERROR AFTER GATEWAY REPLY -"},
    {Path::kDebit, Fault::kTerminalRefused, "offline", Expect::kApproval, "",
     "OFFLINE ERROR AFTER GATEWAY REPLY -"},
    {Path::kDebit, Fault::kLinkDropped, "offline", Expect::kApproval, "",
     "OFFLINE ERROR AFTER GATEWAY REPLY -"},
    {Path::kDebit, Fault::kCardRemoved, "offline", Expect::kApproval, ""},
    // Chip cards: the host's answer (33.04) and the card's final decision (33.05) follow.
    {Path::kChip, Fault::kTerminalNoAnswer, "3305", Expect::kReversed, "730"},
    {Path::kChip, Fault::kTerminalRefused, "3304", Expect::kReversed, "729"},
    {Path::kChip, Fault::kLinkDropped, "3305", Expect::kReversed, "730",
     "TERMINAL LINK LOST WHILE WAITING FOR MESSAGE 117"},
    {Path::kChip, Fault::kCardRemoved, "3305", Expect::kReversed, "717"},
    {Path::kContactless, Fault::kTerminalNoAnswer, "3305", Expect::kReversed, "730"},
    {Path::kContactless, Fault::kTerminalRefused, "3304", Expect::kReversed, "729"},
    {Path::kContactless, Fault::kLinkDropped, "3305", Expect::kReversed, "730",
     "TERMINAL LINK LOST WHILE WAITING FOR MESSAGE 117"},
    {Path::kContactless, Fault::kCardRemoved, "3305", Expect::kReversed, "717"},
    // Quick Chip: the card's part is done before the gateway is asked.
    {Path::kQuickChip, Fault::kTerminalNoAnswer, "offline", Expect::kApproval, "",
     "Offline After EMV Process: -"},
    {Path::kQuickChip, Fault::kTerminalRefused, "offline", Expect::kApproval, "",
     "Offline After EMV Process: -"},
    {Path::kQuickChip, Fault::kLinkDropped, "offline", Expect::kApproval, ""},
    {Path::kQuickChip, Fault::kCardRemoved, "offline", Expect::kApproval, ""},
    // The gateway's faults, on every path.
    {Path::kSwipe, Fault::kReplyDropped, "reply", Expect::kReversed, ""},
    {Path::kSwipe, Fault::kMarker, "reply", Expect::kReversed, ""},
    {Path::kSwipe, Fault::kEmptyBody, "reply", Expect::kReversed, ""},
    {Path::kSwipe, Fault::kReversalReplyDropped, "reply", Expect::kReversalPending, "745"},
    {Path::kKeyed, Fault::kReplyDropped, "reply", Expect::kReversed, ""},
    {Path::kKeyed, Fault::kMarker, "reply", Expect::kReversed, ""},
    {Path::kKeyed, Fault::kEmptyBody, "reply", Expect::kReversed, ""},
    {Path::kKeyed, Fault::kReversalReplyDropped, "reply", Expect::kReversalPending, "745"},
    {Path::kDebit, Fault::kReplyDropped, "reply", Expect::kReversed, ""},
    {Path::kDebit, Fault::kMarker, "reply", Expect::kReversed, ""},
    {Path::kDebit, Fault::kEmptyBody, "reply", Expect::kReversed, ""},
    {Path::kDebit, Fault::kReversalReplyDropped, "reply", Expect::kReversalPending, "745"},
    {Path::kChip, Fault::kReplyDropped, "reply", Expect::kReversed, ""},
    {Path::kChip, Fault::kMarker, "reply", Expect::kReversed, ""},
    {Path::kChip, Fault::kEmptyBody, "reply", Expect::kReversed, ""},
    {Path::kChip, Fault::kReversalReplyDropped, "reply", Expect::kReversalPending, "745"},
    {Path::kContactless, Fault::kReplyDropped, "reply", Expect::kReversed, ""},
    {Path::kContactless, Fault::kMarker, "reply", Expect::kReversed, ""},
    {Path::kContactless, Fault::kEmptyBody, "reply", Expect::kReversed, ""},
    {Path::kContactless, Fault::kReversalReplyDropped, "reply", Expect::kReversalPending, "745"},
    {Path::kQuickChip, Fault::kReplyDropped, "reply", Expect::kReversed, ""},
    {Path::kQuickChip, Fault::kMarker, "reply", Expect::kReversed, ""},
    {Path::kQuickChip, Fault::kEmptyBody, "reply", Expect::kReversed, ""},
    {Path::kQuickChip, Fault::kReversalReplyDropped, "reply", Expect::kReversalPending, "745"},
    {Path::kRefund, Fault::kReplyDropped, "reply", Expect::kReversed, ""},
    {Path::kRefund, Fault::kMarker, "reply", Expect::kReversed, ""},
    {Path::kRefund, Fault::kEmptyBody, "reply", Expect::kReversed, ""},
    {Path::kRefund, Fault::kReversalReplyDropped, "reply", Expect::kReversalPending, "745"},
    {Path::kVaziSwipe, Fault::kReplyDropped, "reply", Expect::kReversed, ""},
    {Path::kVaziSwipe, Fault::kMarker, "reply", Expect::kReversed, ""},
    {Path::kVaziSwipe, Fault::kEmptyBody, "reply", Expect::kReversed, ""},
    {Path::kVaziSwipe, Fault::kReversalReplyDropped, "reply", Expect::kReversalPending, "745"},
};

const char* PathName(Path p) {
  switch (p) {
    case Path::kSwipe: return "swipe";
    case Path::kKeyed: return "keyed";
    case Path::kDebit: return "debit";
    case Path::kChip: return "chip";
    case Path::kContactless: return "contactless";
    case Path::kQuickChip: return "quick chip";
    case Path::kRefund: return "card-not-present refund";
    case Path::kVaziSwipe: return "VAZI swipe";
  }
  return "?";
}

const char* FaultName(Fault f) {
  switch (f) {
    case Fault::kTerminalNoAnswer: return "terminal: no answer";
    case Fault::kTerminalRefused: return "terminal: refused message";
    case Fault::kLinkDropped: return "terminal: link dropped";
    case Fault::kCardRemoved: return "terminal: card removed";
    case Fault::kReplyDropped: return "gateway: reply dropped";
    case Fault::kMarker: return "gateway: no-response marker";
    case Fault::kEmptyBody: return "gateway: empty body";
    case Fault::kReversalReplyDropped: return "gateway: reversal reply dropped";
  }
  return "?";
}

bool IsChip(Path p) { return p == Path::kChip || p == Path::kContactless; }

// The PIN pad's scenario for a path (a built-in one) with the row's terminal fault.
std::string PinpadScenario(Path path, Fault fault) {
  const char* builtIn = "visa-swipe";
  switch (path) {
    case Path::kKeyed: builtIn = "keyed"; break;
    case Path::kDebit: builtIn = "debit-swipe"; break;
    case Path::kChip: builtIn = "chip"; break;
    case Path::kContactless: builtIn = "contactless"; break;
    case Path::kQuickChip: builtIn = "quickchip"; break;
    default: break;
  }
  nlohmann::json s = nlohmann::json::parse(sim::BuiltInScenarioJson(builtIn));
  nlohmann::json& faults = s["faults"];
  const int afterGateway = kMsgOffline;  // the first message after a finished card's gateway call
  switch (fault) {
    case Fault::kTerminalNoAnswer:
      if (IsChip(path))
        faults["noAnswer"] = {"3305"};
      else
        faults["noAnswer"] = {afterGateway};
      break;
    case Fault::kTerminalRefused:
      faults["refuse"] = {{{"message", IsChip(path) ? kMsgEmv3304 : afterGateway}}};
      break;
    case Fault::kLinkDropped:
      if (IsChip(path))
        faults["dropLinkAt"] = "3305";
      else
        faults["dropLinkAt"] = afterGateway;
      break;
    case Fault::kCardRemoved:
      if (IsChip(path)) {
        faults["removeCardAt"] = "3305";
      } else {
        s["send"] = {{{"after", afterGateway},
                      {"message", kMsgCardStatus},
                      {"params", {{std::to_string(kP09ResCardStatus), "R"}}}}};
      }
      break;
    default:
      break;
  }
  if (faults.empty()) s.erase("faults");
  return s.dump();
}

// Gateway rules for the row's gateway fault, striking the payment request `type`.
std::string GatewayRules(Fault fault, const std::string& type) {
  const char* outcome = nullptr;
  switch (fault) {
    case Fault::kReplyDropped:
    case Fault::kReversalReplyDropped: outcome = "drop"; break;
    case Fault::kMarker: outcome = "no-response"; break;
    case Fault::kEmptyBody: outcome = "empty"; break;
    default: return "{}";
  }
  nlohmann::json rules = {{{"type", type}, {"outcome", outcome}, {"times", 1}}};
  if (fault == Fault::kReversalReplyDropped)
    rules.push_back({{"type", "VOID"}, {"outcome", "drop"}, {"times", 3}});
  return nlohmann::json{{"rules", rules}}.dump();
}

std::string Parameters(Path path, const std::string& trace) {
  std::string p = path == Path::kVaziSwipe ? "<ZTTYPE>VAZI</ZTTYPE>" : "<ZTTYPE>XML</ZTTYPE>";
  p += "<TRANSTYPE>";
  p += path == Path::kRefund ? "REFUND" : "SALE";
  p += "</TRANSTYPE><CONNECTTO>127.0.0.1</CONNECTTO><ZTCLIENTID>client</ZTCLIENTID>"
       "<ZTKEY>key</ZTKEY><ZTUSER>user</ZTUSER><ZTPASS>secret</ZTPASS><AMOUNT>10.00</AMOUNT>"
       "<URL>2</URL><ENTRYTIMEOUT>30</ENTRYTIMEOUT><ZTTRACE>" +
       trace + "</ZTTRACE>";
  if (path == Path::kKeyed) p += "<ALLOWZIP>1</ALLOWZIP>";
  if (path == Path::kDebit) p += "<ISDEBIT>1</ISDEBIT>";
  return p;
}

class FaultMatrix : public SimulatorsTest {
 protected:
  std::string Run(const std::string& parameters) {
    ztIngenicoFuncs::MyZtIngenicoFuncs funcs;
    std::string result = TakeResult(funcs.Ingenico_ProcessOnDemand(parameters.c_str()));
    // The PIN pad's closing steps run on behind the result; the pad is looked at once they
    // ended, as the next call that needs it would find it.
    AwaitClosingSteps();
    return result;
  }

  int Voids() const {
    int n = 0;
    for (const auto& e : gateway_->Exchanges()) n += e.type == "VOID";
    return n;
  }

  // The money invariant: every transaction of `trace` that stands approved in the gateway's
  // ledger is the one whose approval the host holds.
  void ExpectNoLostOutcome(const std::string& trace, const std::string& result,
                           const std::string& why) {
    const bool vazi = result.find("e_status=") != std::string::npos;
    const std::string status = vazi ? LineValue(result, "e_status", "\n") : TagValue(result, "RESULT");
    const std::string id =
        vazi ? LineValue(result, "e_transactionid", "\n") : TagValue(result, "ZTUNIQUEID");
    const bool approvalReturned = status == "APPROVAL" || status == "approved";
    for (const auto& t : gateway_->Transactions()) {
      if (t.trace != trace || !t.approved || t.voided) continue;
      EXPECT_TRUE(approvalReturned && t.id == id)
          << why << ": transaction " << t.id << " stands approved at the gateway, the host got\n"
          << result;
    }
  }
};

TEST_F(FaultMatrix, NoOutcomeIsLost) {
  int n = 0;
  for (const Row& row : kRows) {
    const std::string why = std::string(PathName(row.path)) + " x " + FaultName(row.fault) +
                            " at " + row.step;
    SCOPED_TRACE(why);
    const std::string trace = "FM" + std::to_string(++n);
    gateway_->ClearExchanges();
    pinpad_->ClearReceived();
    const std::size_t logBefore = workDir_.ReadAll("Logs").size();
    UseScenario(PinpadScenario(row.path, row.fault));
    UseGatewayRules(GatewayRules(row.fault, row.path == Path::kRefund ? "REFUND" : "SALE"));

    const std::string result = Run(Parameters(row.path, trace));

    ASSERT_FALSE(result.empty()) << "never an empty result";
    ExpectNoLostOutcome(trace, result, why);
    const bool vazi = row.path == Path::kVaziSwipe;
    const std::string status = vazi ? LineValue(result, "e_status", "\n") : TagValue(result, "RESULT");
    switch (row.expected) {
      case Expect::kApproval:
        EXPECT_EQ(status, "APPROVAL") << result;
        EXPECT_EQ(Voids(), 0) << "nothing to reverse";
        break;
      case Expect::kReversed:
        EXPECT_GE(Voids(), 1) << "a VOID is journaled\n" << result;
        EXPECT_NE(status, vazi ? "approved" : "APPROVAL") << result;
        EXPECT_EQ(result.find("<REVERSAL>PENDING</REVERSAL>"), std::string::npos) << result;
        break;
      case Expect::kReversalPending:
        EXPECT_EQ(Voids(), 3) << "three attempts within the call";
        EXPECT_NE(result.find("</ERRORMESSAGE><REVERSAL>PENDING</REVERSAL>"), std::string::npos)
            << result;
        EXPECT_EQ(PendingReversals().size(), 1u);
        break;
    }
    EXPECT_EQ(TagValue(result, "ERRORCODE"), row.code) << result;
    const std::string log = workDir_.ReadAll("Logs").substr(logBefore);
    EXPECT_NE(log.find(row.traced), std::string::npos) << "the fault struck:\n" << log;
    // Every VOID names the request that failed by its own trace number, never another id.
    for (const auto& e : gateway_->Exchanges()) {
      if (e.type != "VOID") continue;
      const std::string voidTrace =
          vazi ? LineValue(e.request, "e_zt_tracenumber", "&") : TagValue(e.request, "ZTTRACE");
      EXPECT_EQ(voidTrace, trace) << e.request;
    }
    ForgetPendingReversals();
  }
}

// A REFUND and a FORCE that name an earlier transaction, whose replies are lost: what they did
// is reversed by their own trace number; the named transaction stays as it was.
TEST_F(FaultMatrix, NamedTransactionStaysUntouched) {
  struct Case {
    const char* why;
    std::string earlier;  // parameters of the named transaction
    std::string earlierType;
    std::string named;  // parameters of the refund or force, %s the named id
    std::string type;
  };
  const std::string credentials =
      "<ZTCLIENTID>client</ZTCLIENTID><ZTKEY>key</ZTKEY><ZTUSER>user</ZTUSER>"
      "<ZTPASS>secret</ZTPASS><URL>2</URL>";
  const Case cases[] = {
      {"REFUND of 2.00 naming a FORCE of 10.00",
       "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>FORCE</TRANSTYPE><AUTHCODE>A1</AUTHCODE>"
       "<AMOUNT>10.00</AMOUNT><ZTTRACE>EARLIER1</ZTTRACE>" + credentials,
       "FORCE", "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>REFUND</TRANSTYPE><AMOUNT>2.00</AMOUNT>"
       "<ZTTRACE>NAMING1</ZTTRACE>" + credentials, "REFUND"},
      {"FORCE naming a pre-authorisation",
       "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>PREAUTH</TRANSTYPE><CONNECTTO>127.0.0.1</CONNECTTO>"
       "<AMOUNT>10.00</AMOUNT><ENTRYTIMEOUT>30</ENTRYTIMEOUT><ZTTRACE>EARLIER2</ZTTRACE>" +
           credentials,
       "PREAUTH", "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>FORCE</TRANSTYPE><AUTHCODE>A2</AUTHCODE>"
       "<AMOUNT>10.00</AMOUNT><ZTTRACE>NAMING2</ZTTRACE>" + credentials, "FORCE"},
      {"VAZI REFUND after a VAZI sale",
       "<ZTTYPE>VAZI</ZTTYPE><TRANSTYPE>SALE</TRANSTYPE><CONNECTTO>127.0.0.1</CONNECTTO>"
       "<AMOUNT>10.00</AMOUNT><ENTRYTIMEOUT>30</ENTRYTIMEOUT><ZTTRACE>EARLIER3</ZTTRACE>" +
           credentials,
       "SALE", "<ZTTYPE>VAZI</ZTTYPE><TRANSTYPE>REFUND</TRANSTYPE><AMOUNT>2.00</AMOUNT>"
       "<ZTTRACE>NAMING3</ZTTRACE>" + credentials, "REFUND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    UseBuiltIn("visa-swipe");
    UseGatewayRules("{}");
    Run(c.earlier);
    std::string earlierId;
    for (const auto& t : gateway_->Transactions())
      if (t.type == c.earlierType && t.approved) earlierId = t.id;
    ASSERT_FALSE(earlierId.empty()) << "the earlier transaction was approved";

    gateway_->ClearExchanges();
    UseGatewayRules(nlohmann::json{{"rules", {{{"type", c.type}, {"outcome", "drop"}, {"times", 1}}}}}
                        .dump());
    const std::string result = Run(c.named + "<UID>" + earlierId + "</UID>");
    ASSERT_FALSE(result.empty());
    const auto exchanges = gateway_->Exchanges();
    ASSERT_EQ(exchanges.size(), 2u) << result;
    EXPECT_EQ(exchanges[1].type, "VOID");
    EXPECT_EQ(exchanges[1].request.find(earlierId), std::string::npos)
        << "the reversal never names the earlier transaction\n" << exchanges[1].request;
    for (const auto& t : gateway_->Transactions()) {
      if (t.id == earlierId) {
        EXPECT_FALSE(t.voided) << "the named transaction is untouched";
      } else if (t.trace.rfind("NAMING", 0) == 0) {
        EXPECT_TRUE(t.voided) << "what the lost request did is undone: " << t.id;
      }
    }
  }
}

// A reversal left pending is sent by the next call to the same endpoint, before its own work,
// and its operator file goes once the gateway has answered.
TEST_F(FaultMatrix, PendingReversalIsSentByTheNextCall) {
  std::filesystem::create_directory("Reversals");
  UseBuiltIn("visa-swipe");
  UseGatewayRules(GatewayRules(Fault::kReversalReplyDropped, "SALE"));
  const std::string first = Run(Parameters(Path::kSwipe, "PENDING1"));
  EXPECT_NE(first.find("<REVERSAL>PENDING</REVERSAL>"), std::string::npos) << first;
  ASSERT_EQ(PendingReversals().size(), 1u);
  const std::string file = PendingReversals()[0].fileName;
  ASSERT_FALSE(file.empty());
  EXPECT_TRUE(std::filesystem::exists(file));

  gateway_->ClearExchanges();
  const std::string batch = Run(
      "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>BATCHINQUIRY</TRANSTYPE><ZTCLIENTID>client</ZTCLIENTID>"
      "<ZTKEY>key</ZTKEY><ZTUSER>user</ZTUSER><ZTPASS>secret</ZTPASS><URL>2</URL>");
  EXPECT_EQ(TagValue(batch, "RESULT"), "APPROVAL") << batch;
  const auto exchanges = gateway_->Exchanges();
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_EQ(exchanges[0].type, "VOID") << "the pending reversal goes first";
  EXPECT_EQ(TagValue(exchanges[0].request, "ZTTRACE"), "PENDING1");
  EXPECT_EQ(exchanges[1].type, "BATCHINQUIRY");
  EXPECT_TRUE(PendingReversals().empty());
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace zt::test

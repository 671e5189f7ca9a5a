// One gateway transaction against the simulator: the gateway id, the timeout rule with its
// VOIDs, the no-response marker, and transport failures that are reversed or end with 745.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gateway/gateway_client.h"
#include "gateway_sim_fixture.h"
#include "record/error_codes.h"
#include "text/text_helpers.h"

namespace zt::test {
namespace {

using Types = std::vector<std::string>;

class ReplyHandling : public GatewaySimTest {};

TEST_F(ReplyHandling, ApprovalKeepsTheGatewayId) {
  TransactionRecord r = Sale("10.00");
  r.UID = "OLD";
  const std::string reply = RunGatewayTransaction(r);
  EXPECT_EQ(TagValue(reply, "RESULT"), "APPROVAL");
  EXPECT_FALSE(r.UID.empty());
  EXPECT_EQ(r.UID, TagValue(reply, "ZTUNIQUEID"));
  EXPECT_EQ(r.resultText, reply);
  EXPECT_EQ(ExchangeTypes(), (Types{"SALE"}));
}

TEST_F(ReplyHandling, GatewayTimeoutIsVoidedOnce) {
  struct Case {
    const char* amount;
    const char* restext;
  };
  for (const Case& c : {Case{"10.91", "205-"}, Case{"10.92", "PLEASE RETRY-240"}}) {
    sim_->ClearExchanges();
    TransactionRecord r = Sale(c.amount);
    r.emvTags = "T9F26:0102;T9F27:80;";
    r.emvAutoReversal = true;
    const std::string reply = RunGatewayTransaction(r);

    const auto exchanges = Exchanges();
    ASSERT_EQ(exchanges.size(), 2u) << c.restext;
    const std::string firstReply = exchanges[0].reply;
    EXPECT_EQ(TagValue(firstReply, "RESTEXT"), c.restext);
    const std::string voidRequest = exchanges[1].request;
    EXPECT_EQ(exchanges[1].type, "VOID");
    EXPECT_NE(voidRequest.find("<EMVAUTOREVERSAL>FALSE</EMVAUTOREVERSAL><ZTUNIQUEID>" +
                               TagValue(firstReply, "ZTUNIQUEID") + "</ZTUNIQUEID>"),
              std::string::npos)
        << voidRequest;
    EXPECT_NE(voidRequest.find("<REASONCODE>TIMEOUT</REASONCODE>"), std::string::npos);
    EXPECT_EQ(voidRequest.find("<EMVTAG>"), std::string::npos) << "the VOID carries no EMV data";
    // The caller gets the VOID's answer; the reply that caused it is kept as the message.
    EXPECT_EQ(reply, exchanges[1].reply);
    EXPECT_EQ(TagValue(reply, "RESULT"), "REVERSED");
    EXPECT_EQ(r.errorMessage, firstReply);
    EXPECT_EQ(r.TRANSTYPE, "VOID");
    EXPECT_TRUE(r.emvTags.empty());
    EXPECT_FALSE(r.emvAutoReversal);
  }
}

TEST_F(ReplyHandling, GatewayThatAlwaysTimesOutGetsExactlyThreeVoids) {
  TransactionRecord r = Sale("10.93");
  const std::string reply = RunGatewayTransaction(r);
  EXPECT_EQ(ExchangeTypes(), (Types{"SALE", "VOID", "VOID", "VOID"}));
  EXPECT_EQ(TagValue(reply, "RESTEXT"), "TIMEOUT") << "the last VOID's reply is returned";
}

TEST_F(ReplyHandling, OnlyExactTimeoutTextsStartAReversal) {
  const char* texts[] = {"205-X", "timeout", " TIMEOUT", "PLEASE RETRY-24", ""};
  for (const char* text : texts) {
    sim_->ClearExchanges();
    Scenario(std::string(R"({"rules":[{"nth":1,"outcome":"reply","reply":"<RESULT>DECLINED</RESULT><RESTEXT>)") +
             text + R"(</RESTEXT><ZTUNIQUEID>9</ZTUNIQUEID>"}]})");
    TransactionRecord r = Sale("10.00");
    RunGatewayTransaction(r);
    EXPECT_EQ(ExchangeTypes(), (Types{"SALE"})) << "RESTEXT '" << text << "'";
    EXPECT_EQ(r.UID, "9");
  }
}

TEST_F(ReplyHandling, ReplyWithoutIdEmptiesUid) {
  Scenario(R"({"rules":[{"outcome":"reply","reply":"<RESULT>APPROVAL</RESULT>"}]})");
  TransactionRecord r = Sale("10.00");
  r.UID = "123";
  RunGatewayTransaction(r);
  EXPECT_EQ(r.UID, "");
}

// An answer lost on the way (the connection dropped, an empty body, the no-response marker)
// leaves the outcome unknown: the gateway may have approved. The transaction is reversed at
// once, by the failed request's own trace number, amount and card, never by the id the host
// named in it; the VOID's reply is the caller's.
TEST_F(ReplyHandling, UnknownOutcomeIsReversedByTheFailedRequest) {
  struct Case {
    const char* why;
    const char* type;
    const char* outcome;
  };
  const Case cases[] = {
      {"sale, connection dropped mid-reply", "SALE", "drop"},
      {"sale, empty body", "SALE", "empty"},
      {"sale, the no-response marker after an approval text", "SALE", "no-response"},
      {"refund naming an earlier sale, dropped", "REFUND", "drop"},
      {"force naming a pre-authorisation, empty body", "FORCE", "empty"},
  };
  for (const Case& c : cases) {
    sim_->ClearExchanges();
    // The transaction the refund or force names: it must stay as it is.
    TransactionRecord earlier = Sale("10.00");
    earlier.TRANSTYPE = std::string(c.type) == "FORCE" ? "PREAUTH" : "SALE";
    earlier.ZTTRACE = "EARLIER";
    RunGatewayTransaction(earlier);
    ASSERT_FALSE(earlier.UID.empty()) << c.why;
    sim_->ClearExchanges();

    Scenario(std::string(R"({"rules":[{"nth":1,"outcome":")") + c.outcome + R"("}]})");
    TransactionRecord r = Sale("2.00");
    r.TRANSTYPE = c.type;
    r.ZTTRACE = "T-FAILED";
    if (std::string(c.type) != "SALE") {
      r.UID = earlier.UID;
      r.AUTHCODE = "A1";
      r.track1.clear();
      r.track2.clear();
    }
    const std::string reply = RunGatewayTransaction(r);

    EXPECT_EQ(ExchangeTypes(), (Types{c.type == std::string("REFUND") ? "CREDIT" : c.type, "VOID"}))
        << c.why;
    const std::string voidRequest = Exchanges().back().request;
    EXPECT_NE(voidRequest.find("<ZTSALEAMOUNT>2.00</ZTSALEAMOUNT>"), std::string::npos) << c.why;
    EXPECT_NE(voidRequest.find("<ZTTRACE>T-FAILED</ZTTRACE>"), std::string::npos) << c.why;
    EXPECT_NE(voidRequest.find("<EMVAUTOREVERSAL>TRUE</EMVAUTOREVERSAL>"), std::string::npos);
    EXPECT_NE(voidRequest.find("<REASONCODE>2502</REASONCODE>"), std::string::npos) << c.why;
    EXPECT_EQ(voidRequest.find("<ZTUNIQUEID>"), std::string::npos)
        << c.why << ": never the id the host named\n" << voidRequest;
    EXPECT_EQ(TagValue(reply, "RESULT"), "REVERSED") << c.why;
    EXPECT_TRUE(r.reversalSent) << c.why;
    EXPECT_FALSE(r.reversalPending) << c.why;
    for (const auto& t : sim_->Transactions()) {
      if (t.id == earlier.UID) {
        EXPECT_FALSE(t.voided) << c.why << ": the named transaction is untouched";
      }
      if (t.trace == "T-FAILED") {
        EXPECT_TRUE(t.voided) << c.why << ": the failed one is undone";
      }
    }
  }
}

// Batch requests and token removal move no money: an unknown outcome is 745 alone. So is a
// request of no amount at all.
TEST_F(ReplyHandling, MoneylessRequestsAreNeverReversed) {
  for (const char* type : {"CLOSE", "BATCHINQUIRY", "REMOVETOKEN", "STORETOKEN"}) {
    sim_->ClearExchanges();
    Scenario(R"({"rules":[{"nth":1,"outcome":"drop"}]})");
    TransactionRecord r = Sale(std::string(type) == "STORETOKEN" ? "0.00" : "10.00");
    r.TRANSTYPE = type;
    r.TOKEN = std::string(type) == "REMOVETOKEN" ? "ZT1" : "";
    EXPECT_EQ(CodeOf([&] { RunGatewayTransaction(r); }), kErrSvrNoResponse) << type;
    EXPECT_EQ(Exchanges().size(), 1u) << type;
    EXPECT_FALSE(r.reversalSent) << type;
  }
}

// A reversal that gets no answer is tried three times in all, then kept: the error says so, and
// the next call to the same endpoint sends it again until the gateway answers.
TEST_F(ReplyHandling, UnansweredReversalIsRetriedThenKeptPending) {
  std::filesystem::create_directory("Reversals");
  Scenario(R"({"rules":[{"nth":1,"outcome":"drop"},{"type":"VOID","outcome":"drop","times":3}]})");
  TransactionRecord r = Sale("10.00");
  r.ZTTRACE = "T-PENDING";
  r.ZTPASS = "S3cretPw";
  EXPECT_EQ(CodeOf([&] { RunGatewayTransaction(r); }), kErrSvrNoResponse);
  EXPECT_EQ(ExchangeTypes(), (Types{"SALE", "VOID", "VOID", "VOID"}));
  EXPECT_TRUE(r.reversalPending);
  EXPECT_EQ(ErrorResult(kErrSvrNoResponse, r.errorMessage, r.reversalPending),
            "<RESULT>ERROR</RESULT><ERRORCODE>745</ERRORCODE><ERRORMESSAGE>SVR NO RESPONSE"
            "</ERRORMESSAGE><REVERSAL>PENDING</REVERSAL>");

  const auto pending = PendingReversals();
  ASSERT_EQ(pending.size(), 1u);
  const std::string file = ReadFile(pending[0].fileName);
  EXPECT_NE(file.find("TRACE=T-PENDING\n"), std::string::npos) << file;
  EXPECT_NE(file.find("AMOUNT=10.00\n"), std::string::npos) << file;
  EXPECT_NE(file.find("TYPE=SALE\n"), std::string::npos) << file;
  EXPECT_NE(file.find("REASON=2502\n"), std::string::npos) << file;
  EXPECT_NE(file.find("TIME="), std::string::npos) << file;
  for (const char* secret : {"4111", "S3cretPw", "DOE", "2512"})
    EXPECT_EQ(file.find(secret), std::string::npos) << secret << " in\n" << file;

  // Another endpoint, or another merchant identity, does not send it.
  TransactionRecord elsewhere = Sale("1.00");
  elsewhere.endpointUrl = "http://127.0.0.1:1/API/ztapi.aspx";
  EXPECT_EQ(SendPendingReversals(elsewhere), 0);
  TransactionRecord otherUser = Sale("1.00");
  otherUser.ZTUSER = "another";
  EXPECT_EQ(SendPendingReversals(otherUser), 0);
  EXPECT_EQ(PendingReversals().size(), 1u);
  // The gateway is unreachable: it stays.
  sim_->ClearExchanges();
  Scenario(R"({"rules":[{"type":"VOID","outcome":"empty","times":1}]})");
  const TransactionRecord caller = Sale("1.00");
  EXPECT_EQ(SendPendingReversals(caller), 1);
  EXPECT_EQ(PendingReversals().size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(pending[0].fileName));
  // Answered (the dropped VOIDs were processed, so it reads ALREADY VOIDED): confirmed.
  EXPECT_EQ(SendPendingReversals(caller), 0);
  EXPECT_EQ(ExchangeTypes(), (Types{"VOID", "VOID"}));
  EXPECT_EQ(Exchanges().back().request.find("<ZTUNIQUEID>"), std::string::npos);
  EXPECT_NE(Exchanges().back().request.find("<ZTTRACE>T-PENDING</ZTTRACE>"), std::string::npos);
  EXPECT_TRUE(PendingReversals().empty());
  EXPECT_FALSE(std::filesystem::exists(pending[0].fileName));
}

// A gateway timeout whose VOIDs get no answer: the reversal is kept pending too.
TEST_F(ReplyHandling, TimeoutVoidWithoutAnswerIsKeptPending) {
  Scenario(R"({"rules":[{"nth":1,"outcome":"205"},{"outcome":"no-response"}]})");
  TransactionRecord r = Sale("10.00");
  EXPECT_EQ(CodeOf([&] { RunGatewayTransaction(r); }), kErrSvrNoResponse);
  EXPECT_EQ(r.errorMessage, "SVR NO RESPONSE");
  EXPECT_EQ(ExchangeTypes(), (Types{"SALE", "VOID", "VOID", "VOID"}));
  ASSERT_EQ(PendingReversals().size(), 1u);
  EXPECT_EQ(PendingReversals()[0].reason, "TIMEOUT");
  EXPECT_FALSE(PendingReversals()[0].uniqueId.empty()) << "the timed-out reply named it";
}

// The host's own VOID is posted once: repeating it is the host's decision.
TEST_F(ReplyHandling, HostVoidIsNotRetriedNorKept) {
  Scenario(R"({"rules":[{"outcome":"drop"}]})");
  TransactionRecord r = Sale("10.00");
  r.TRANSTYPE = "VOID";
  r.UID = "100000001";
  EXPECT_EQ(CodeOf([&] { SendReversal(r); }), kErrSvrNoResponse);
  EXPECT_EQ(ExchangeTypes(), (Types{"VOID"}));
  EXPECT_FALSE(r.reversalPending);
  EXPECT_TRUE(PendingReversals().empty());
}

TEST_F(ReplyHandling, EmptyRequestPostsNothing) {
  TransactionRecord r = Sale("10.00");
  r.UID = "5";
  EXPECT_EQ(PostAndCheck("", r), "");
  EXPECT_EQ(r.UID, "");
  EXPECT_TRUE(Exchanges().empty());
}

// Transport failures: the post raises 736 inside, the transaction is reversed with reason 2502.
TEST_F(ReplyHandling, TransportFailureAnsweredByTheReversal) {
  struct Case {
    const char* why;
    const char* scenario;
    int postTimeout;
    const char* restext;  // of the reversal's reply
  };
  const Case cases[] = {
      {"slow reply past POSTTIMEOUT", R"({"rules":[{"nth":1,"outcome":"slow","delayMs":4000}]})", 1,
       nullptr},
      {"connection dropped mid-reply", R"({"rules":[{"nth":1,"outcome":"drop"}]})", 10, "VOIDED"},
  };
  for (const Case& c : cases) {
    sim_->ClearExchanges();
    Scenario(c.scenario);
    TransactionRecord r = Sale("10.00");
    r.POSTTIMEOUT = c.postTimeout;
    const std::string reply = RunGatewayTransaction(r);

    EXPECT_EQ(TagValue(reply, "RESULT"), "REVERSED") << c.why;
    if (c.restext) {
      EXPECT_EQ(TagValue(reply, "RESTEXT"), c.restext) << c.why;
    }
    EXPECT_TRUE(r.emvAutoReversal) << c.why;
    EXPECT_EQ(r.reasonCode, "2502") << c.why;
    EXPECT_TRUE(r.resultText.empty()) << c.why;
    bool sawVoid = false;
    for (const auto& e : Exchanges()) {
      if (e.type != "VOID") continue;
      sawVoid = true;
      EXPECT_NE(e.request.find("<EMVAUTOREVERSAL>TRUE</EMVAUTOREVERSAL><TRACK1>"), std::string::npos)
          << c.why << ": the reversal names the card, no id came back\n" << e.request;
      EXPECT_NE(e.request.find("<REASONCODE>2502</REASONCODE>"), std::string::npos) << c.why;
    }
    EXPECT_TRUE(sawVoid) << c.why;
  }
  const std::string trace = dir_.ReadAll("Logs");
  EXPECT_NE(trace.find("HTTP POST ERROR 0\r"), std::string::npos);
  EXPECT_NE(trace.find("HTTP POST FAILED: "), std::string::npos);
}

TEST_F(ReplyHandling, NoReplyAtAllEndsWith745) {
  const std::string refusedUrl = RefusedUrl();
  struct Case {
    const char* why;
    std::string url;
    const char* amount;
    std::optional<std::string> bundle;
  };
  const Case cases[] = {
      {"connection refused", refusedUrl, "10.00", std::nullopt},
      {"every connection dropped, the reversal's too", sim_->url(), "10.96", std::nullopt},
      {"certificate from an authority the client does not trust", TlsUrl(), "10.00",
       ForeignAuthorityBundle()},
#ifndef _WIN32
      // Without a bundle the system's authorities decide. On Windows that is Schannel's own
      // check, which wine (where the Windows tests run) does not make.
      {"no bundle: the system does not know the simulator's authority", TlsUrl(), "10.00",
       std::nullopt},
#endif
  };
  for (const Case& c : cases) {
    ScopedSetting bundle("ZTINGENICO_CA_BUNDLE", c.bundle);
    TransactionRecord r = Sale(c.amount);
    r.ZTPASS = "S3cretPw";
    r.endpointUrl = c.url;
    EXPECT_EQ(CodeOf([&] { RunGatewayTransaction(r); }), kErrSvrNoResponse) << c.why;
    EXPECT_EQ(r.errorMessage, "SVR NO RESPONSE") << c.why;
    EXPECT_EQ(r.reasonCode, "2502") << c.why;
    EXPECT_EQ(r.TRANSTYPE, "VOID") << c.why << ": a reversal was attempted";
    EXPECT_TRUE(r.reversalPending) << c.why << ": kept for the next call";
  }
  for (const auto& e : Exchanges()) EXPECT_EQ(e.transport, "http") << "no TLS request got through";

  const std::string trace = dir_.ReadAll("Logs");
  EXPECT_NE(trace.find("HTTP POST ERROR 0\r"), std::string::npos);
  EXPECT_EQ(trace.find("4111111111111111"), std::string::npos);
  EXPECT_EQ(trace.find("S3cretPw"), std::string::npos);
}

TEST_F(ReplyHandling, HttpsWithThePrivateAuthority) {
  ScopedSetting bundle("ZTINGENICO_CA_BUNDLE", sim_->caBundlePath());
  std::vector<std::string> hosts = {"localhost"};
#ifndef _WIN32
  hosts.push_back("127.0.0.1");  // Schannel does not match IP addresses (LocalhostTlsUrl)
#endif
  for (const std::string& host : hosts) {
    TransactionRecord r = Sale("10.00");
    r.endpointUrl = "https://" + host + ":" + std::to_string(sim_->tlsPort()) + "/API/ztapi.aspx";
    EXPECT_EQ(TagValue(RunGatewayTransaction(r), "RESULT"), "APPROVAL") << host;
  }
  const auto exchanges = Exchanges();
  ASSERT_EQ(exchanges.size(), hosts.size());
  EXPECT_EQ(exchanges[0].transport, "https");
}

TEST_F(ReplyHandling, HostNameMustMatchTheCertificate) {
  ScopedSetting bundle("ZTINGENICO_CA_BUNDLE", sim_->caBundlePath());
  // The certificate names 127.0.0.1 and localhost, not this loopback address.
  const std::string url = "https://127.0.0.2:" + std::to_string(sim_->tlsPort()) + "/API/ztapi.aspx";
  EXPECT_EQ(CodeOf([&] { HttpPost("x", url, 5); }), kErrHttpPost);
}

// Plain http to a host not written as this machine: every post refuses it before sending, and a
// refused transaction is neither reversed nor kept pending. "127.1" reaches the simulator
// through the resolver, so a request that went out would be seen.
TEST_F(ReplyHandling, ClearTextToAnotherHostSendsNothing) {
  const std::string url = "http://127.1:" + std::to_string(sim_->port()) + "/API/ztapi.aspx";
  EXPECT_EQ(CodeOf([&] { HttpPost("x", url, 5); }), kErrHttpsRequired);
  TransactionRecord sale = Sale("10.00");
  sale.endpointUrl = url;
  EXPECT_EQ(CodeOf([&] { RunGatewayTransaction(sale); }), kErrHttpsRequired);
  EXPECT_FALSE(sale.reversalSent);
  TransactionRecord reversal = Sale("10.00");
  reversal.endpointUrl = url;
  reversal.reasonCode = "2502";
  EXPECT_EQ(CodeOf([&] { SendReversal(reversal); }), kErrHttpsRequired);
  TransactionRecord fee = Sale("10.00");
  fee.endpointUrl = url;
  EXPECT_EQ(BuildConsumerFeeRequest(fee), "");
  EXPECT_TRUE(Exchanges().empty());
  EXPECT_TRUE(PendingReversals().empty());
  EXPECT_NE(dir_.ReadAll("Logs").find("NOTHING SENT: http://127.1:"), std::string::npos);
}

// The transfer handle outlives a post, its connection never does: libcurl sends a request again
// when a kept connection turns out dead, and a payment must not go twice.
TEST_F(ReplyHandling, EveryPostHasAConnectionOfItsOwn) {
  ScopedSetting bundle("ZTINGENICO_CA_BUNDLE", sim_->caBundlePath());
  for (const std::string& url : {sim_->url(), sim_->url(), TlsUrl(), TlsUrl(), sim_->url()}) {
    TransactionRecord r = Sale("10.00");
    r.endpointUrl = url;
    EXPECT_EQ(TagValue(RunGatewayTransaction(r), "RESULT"), "APPROVAL") << url;
  }
  const auto exchanges = Exchanges();
  ASSERT_EQ(exchanges.size(), 5u);
  for (std::size_t i = 0; i < exchanges.size(); ++i)
    for (std::size_t j = i + 1; j < exchanges.size(); ++j)
      EXPECT_NE(exchanges[i].clientPort, exchanges[j].clientPort) << i << " and " << j;
}

TEST_F(ReplyHandling, APostsSettingsEndWithIt) {
#ifdef _WIN32
  GTEST_SKIP() << "wine's Schannel accepts certificates of an unknown authority";
#else
  {
    ScopedSetting bundle("ZTINGENICO_CA_BUNDLE", sim_->caBundlePath());
    EXPECT_NE(HttpPost("x", TlsUrl(), 5), "");
  }
  // Without the private authority the same gateway is not trusted, kept handle or not.
  EXPECT_EQ(CodeOf([&] { HttpPost("x", TlsUrl(), 5); }), kErrHttpPost);
#endif
}

TEST_F(ReplyHandling, VaziEndToEnd) {
  TransactionRecord r = Sale("12.75");
  r.isVazi = true;
  r.NAME = "JOHN DOE";
  r.expiry = "2512";
  r.accountNumber = "4111111111111111";
  r.UID = "OLD";
  const std::string reply = RunGatewayTransaction(r);

  const auto exchanges = Exchanges();
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].request.rfind("e_transactiontype=sale&", 0), 0u) << exchanges[0].request;
  EXPECT_EQ(LineValue(reply, "e_status", "\n"), "approved");
  EXPECT_EQ(LineValue(reply, "e_amount", "\n"), "12.75");
  EXPECT_FALSE(LineValue(reply, "e_transactionid", "\n").empty());
  // The reply as received, then the host's lines.
  EXPECT_EQ(reply, exchanges[0].reply + "e_name=JOHN DOE\nEXPYYMM=2512\nISDEBIT=0\nISEMV=0\n"
                                         "FIRSTFOUR=4111\nLASTFOUR=1111\n");
  EXPECT_EQ(r.UID, "") << "the VAZI reply carries no ZTUNIQUEID element";
  EXPECT_EQ(r.TRANSTYPE, "sale");
}

TEST_F(ReplyHandling, VaziReversalAfterTransportFailureSendsTheCard) {
  Scenario(R"({"rules":[{"nth":1,"outcome":"drop"}]})");
  TransactionRecord r = Sale("12.75");
  r.isVazi = true;
  const std::string reply = RunGatewayTransaction(r);
  EXPECT_EQ(LineValue(reply, "e_status", "\n"), "reversed");
  const auto exchanges = Exchanges();
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_EQ(exchanges[1].request.rfind("e_transactiontype=void&", 0), 0u);
  EXPECT_NE(exchanges[1].request.find("e_track="), std::string::npos);
  EXPECT_EQ(exchanges[1].request.find("e_referencetransactionid"), std::string::npos);
}

TEST_F(ReplyHandling, ReplyEndsAtItsFirstNulByte) {
  Scenario(R"({"rules":[{"outcome":"reply","reply":"<RESULT>APPROVAL</RESULT>\u0000<RESULT>X"}]})");
  EXPECT_EQ(HttpPost("x", sim_->url(), 5), "<RESULT>APPROVAL</RESULT>");
}

TEST_F(ReplyHandling, SendReversalVoidsOnce) {
  TransactionRecord sale = Sale("10.00");
  RunGatewayTransaction(sale);
  ASSERT_FALSE(sale.UID.empty());

  TransactionRecord first = sale;
  EXPECT_EQ(TagValue(SendReversal(first), "RESULT"), "APPROVAL") << "a host's own VOID";
  TransactionRecord again = sale;
  const std::string reply = SendReversal(again);
  EXPECT_EQ(TagValue(reply, "RESULT"), "DECLINED");
  EXPECT_EQ(TagValue(reply, "RESTEXT"), "ALREADY VOIDED");
}

}  // namespace
}  // namespace zt::test

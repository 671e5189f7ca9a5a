// One gateway transaction against the simulator: the gateway id, the timeout rule with its
// VOIDs, the no-response marker, and transport failures that are reversed or end with 745.
#include <optional>
#include <string>
#include <vector>

#include "gateway/gateway_client.h"
#include "gateway_sim_fixture.h"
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

TEST_F(ReplyHandling, NoResponseMarkerEndsWith745) {
  struct Case {
    const char* why;
    const char* amount;
    const char* scenario;
    Types types;
  };
  const Case cases[] = {
      {"marker after an approval text", "10.94", "{}", {"SALE"}},
      {"marker in the reply to the timeout VOID", "10.00",
       R"({"rules":[{"nth":1,"outcome":"205"},{"nth":2,"outcome":"no-response"}]})",
       {"SALE", "VOID"}},
  };
  for (const Case& c : cases) {
    sim_->ClearExchanges();
    Scenario(c.scenario);
    TransactionRecord r = Sale(c.amount);
    EXPECT_EQ(CodeOf([&] { RunGatewayTransaction(r); }), kErrSvrNoResponse) << c.why;
    EXPECT_EQ(r.errorMessage, "SVR NO RESPONSE") << c.why;
    EXPECT_EQ(ExchangeTypes(), c.types) << c.why;
  }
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

// Card-not-present transactions through Ext_Ingenico_ProcessOnDemand of the shared library,
// against the gateway simulator.
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_support.h"
#include "text/text_helpers.h"

namespace zt::test {
namespace {

// Fields after the type are the port, client, key, user and password.
const char kPositionalCredentials[] = "COM9|demo-client|demo-key|demo-user|demo-pass";
const char kTagCredentials[] =
    "<ZTCLIENTID>demo-client</ZTCLIENTID><ZTKEY>demo-key</ZTKEY><ZTUSER>demo-user</ZTUSER>"
    "<ZTPASS>demo-pass</ZTPASS>";

// Endpoint code 2 (the local gateway), a 30 s time-out, then the type's own fields.
std::string Positional(const std::string& type, const std::string& amount,
                       const std::string& ownFields) {
  // With the type as field 0, the amount is field 6, the endpoint 7, the time-out 8 and the own
  // fields start at 9. Positional("VOID", "12.40", "U|INV-1") gives
  // "VOID|COM9|demo-client|demo-key|demo-user|demo-pass|12.40|2|30|U|INV-1".
  return type + "|" + kPositionalCredentials + "|" + amount + "|2|30|" + ownFields;
}

std::string Tags(const std::string& body) {
  return std::string("<ZTTYPE>XML</ZTTYPE>") + kTagCredentials + "<URL>2</URL>" + body;
}

using OnDemandEndToEnd = GatewayTest;

// The refund supplies a real unique id to void, so the gateway sees two posts: the refund at index
// 0 and the void at 1.
TEST_F(OnDemandEndToEnd, PositionalVoidOfARefund) {
  const std::string refund =
      ProcessOnDemand(Tags("<TRANSTYPE>REFUND</TRANSTYPE><AMOUNT>12.40</AMOUNT>"));
  ASSERT_EQ(TagValue(refund, "RESULT"), "APPROVAL") << refund;
  const std::string uid = TagValue(refund, "ZTUNIQUEID");
  ASSERT_FALSE(uid.empty()) << refund;

  const std::string result = ProcessOnDemand(Positional("VOID", "12.40", uid + "|INV-1"));
  const auto exchanges = gateway_->Exchanges();
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_EQ(result, exchanges[1].reply) << "the reversal's reply comes back unchanged";
  EXPECT_EQ(TagValue(result, "RESULT"), "APPROVAL") << result;
  EXPECT_EQ(TagValue(exchanges[1].request, "ZTTRANSACTIONTYPE"), "VOID");
  EXPECT_EQ(TagValue(exchanges[1].request, "ZTUNIQUEID"), uid);

  // The expected lines keep the library's own spellings and carriage returns. Each search starts
  // just past the previous match, so the order is checked as well.
  const std::string log = dir_.ReadAll("Logs");
  std::size_t at = 0;
  for (const char* line : {"START PASSING PARMS\r", "OLD PARMS RECONGNIZED\r",
                           "END PASSING PARMS\r", "AYALYZE TRANSCATION TYPE\r"}) {
    const std::size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
    at = found + 1;
  }
}

// The refund case also checks that an amount of 12.4 reaches the gateway as 12.40.
TEST_F(OnDemandEndToEnd, CardNotPresentTypesGoStraightToTheGateway) {
  using Elements = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string parameters, sentType;
    Elements elements;
    std::string why;
  } cases[] = {
      {Positional("FORCE", "25.00", "U-F1|AUTH77|INV5"),
       "FORCE",
       {{"ZTUNIQUEID", "U-F1"},
        {"AUTHCODE", "AUTH77"},
        {"ZTINVOICENUMBER", "INV5"},
        {"ZTSALEAMOUNT", "25.00"}},
       "force takes unique id, code and invoice from fields 9 to 11"},
      {Positional("TOKENSALE", "10.00", "TOK-1|INV6"),
       "SALE",
       {{"ZTTOKEN", "TOK-1"}, {"ZTINVOICENUMBER", "INV6"}, {"CARDPRESENT", "FALSE"}},
       "a token sale is a sale without the card"},
      {Positional("TOKENFORCE", "10.00", "TOK-2|AUTH88|INV7"),
       "FORCE",
       {{"ZTTOKEN", "TOK-2"}, {"AUTHCODE", "AUTH88"}, {"ZTINVOICENUMBER", "INV7"}},
       "a token force is a force on the stored card"},
      {Positional("TOKENPREAUTH", "8.00", "TOK-3|"),
       "PREAUTH",
       {{"ZTTOKEN", "TOK-3"}},
       "token pre-authorisation"},
      {Positional("TOKENCREDIT", "3.00", "TOK-4|"),
       "CREDIT",
       {{"ZTTOKEN", "TOK-4"}},
       "token credit"},
      {Positional("REMOVETOKEN", "0", "TOK-5|"),
       "REMOVETOKEN",
       {{"ZTTOKEN", "TOK-5"}},
       "token removal"},
      {Tags("<TRANSTYPE>REFUND</TRANSTYPE><AMOUNT>12.4</AMOUNT><INVOICE>R1</INVOICE>"),
       "CREDIT",
       {{"ZTSALEAMOUNT", "12.40"}, {"ZTINVOICENUMBER", "R1"}},
       "the gateway knows a refund as a credit"},
      {Positional("BATCHINQUIRY", "0", ""), "BATCHINQUIRY", {}, "batch inquiry"},
      {Positional("CLOSE", "0", ""), "CLOSE", {}, "batch close"},
  };
  for (const Case& c : cases) {
    // Clearing before each case lets the test require exactly one post per call.
    gateway_->ClearExchanges();
    const std::string result = ProcessOnDemand(c.parameters);
    const auto exchanges = gateway_->Exchanges();
    ASSERT_EQ(exchanges.size(), 1u) << c.why << "\n" << result;
    EXPECT_EQ(result, exchanges[0].reply) << c.why;
    // Only a non-empty RESULT is required, because these types do not all get an approval from the
    // simulator.
    EXPECT_EQ(TagValue(result, "RESULT").empty(), false) << c.why << "\n" << result;
    const std::string& request = exchanges[0].request;
    EXPECT_EQ(TagValue(request, "ZTTRANSACTIONTYPE"), c.sentType) << c.why << "\n" << request;
    for (const auto& [tag, value] : c.elements)
      EXPECT_EQ(TagValue(request, tag), value) << c.why << ": " << tag << "\n" << request;
  }
}

TEST_F(OnDemandEndToEnd, RefundOverHttps) {
  // Overrides the fixture's HTTP address for this test only. The CA bundle lets the library accept
  // the simulator's certificate, and LocalUrl names localhost for HTTPS.
  ScopedSetting url("ZTINGENICO_LOCAL_URL", LocalUrl("https", gateway_->tlsPort()));
  ScopedSetting ca("ZTINGENICO_CA_BUNDLE", gateway_->caBundlePath());
  const std::string result =
      ProcessOnDemand(Tags("<TRANSTYPE>REFUND</TRANSTYPE><AMOUNT>4.00</AMOUNT>"));
  const auto exchanges = gateway_->Exchanges();
  ASSERT_EQ(exchanges.size(), 1u) << result;
  EXPECT_EQ(exchanges[0].transport, "https");
  EXPECT_EQ(result, exchanges[0].reply);
  EXPECT_EQ(TagValue(result, "RESULT"), "APPROVAL") << result;
}

}  // namespace
}  // namespace zt::test

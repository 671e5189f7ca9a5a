// The gateway simulator itself: strict parsing, the ledger (voids, tokens, batch), outcomes,
// masking and the journal file.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "card_masking.h"
#include "gateway_sim_fixture.h"
#include "support/work_dir.h"
#include "text/text_helpers.h"

namespace zt::test {
namespace {

// Requests the simulator is meant to accept begin with this declaration, matching what the client
// sends.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
// The header opening up to the transaction type, with short credentials that are valid but
// meaningless.
const std::string kHeaderStart =
    "<TRANSACTIONHEADER><ZTVERSION>3</ZTVERSION><ZTUSER>u</ZTUSER><ZTPASS>p</ZTPASS>"
    "<ZTCLIENTID>1</ZTCLIENTID><ZTKEY>k</ZTKEY>";

// headerExtra goes between the type and CARDPRESENT, and the customer part follows the closing
// header. This lets each malformed case alter one spot of an otherwise valid sale.
std::string XmlSale(const std::string& headerExtra, const std::string& customer) {
  return kDecl + "<PAYMENTREQUEST>" + kHeaderStart +
         "<ZTTRANSACTIONTYPE>SALE</ZTTRANSACTIONTYPE>" + headerExtra +
         "<CARDPRESENT>TRUE</CARDPRESENT></TRANSACTIONHEADER>" + customer + "</PAYMENTREQUEST>";
}

class GatewaySimulatorTest : public GatewaySimTest {
 protected:
  // Posts a raw body to the simulator's HTTP endpoint with a 10-second timeout, bypassing the
  // client's request builders.
  std::string Post(const std::string& body) { return HttpPost(body, sim_->url(), 10); }
};

// Among the cases, an unescaped '&' in text makes the XML not well formed. An amount with one
// decimal ("1.5") is invalid, and ZTVERSION 2 is refused as unsupported.
TEST_F(GatewaySimulatorTest, MalformedRequestsGetAnErrorReply) {
  const std::string customer = "<CUSTOMER><ZTMEDIA>CC</ZTMEDIA></CUSTOMER>";
  const std::string amount = "<ZTSALEAMOUNT>1.00</ZTSALEAMOUNT>";
  struct Case {
    std::string body;
    const char* reason;
  };
  const Case cases[] = {
      {"", "EMPTY REQUEST"},
      {"<PAYMENTREQUEST><TRANSACTIONHEADER>", "XML NOT WELL FORMED"},
      {XmlSale(amount, "<CUSTOMER><ACCHOLDERNAME>A&B</ACCHOLDERNAME><ZTMEDIA>CC</ZTMEDIA></CUSTOMER>"),
       "XML NOT WELL FORMED"},
      {kDecl + "<REQUEST/>", "ROOT ELEMENT MUST BE PAYMENTREQUEST"},
      {kDecl + "<PAYMENTREQUEST/><PAYMENTREQUEST/>", "ONE PAYMENTREQUEST ELEMENT EXPECTED"},
      {kDecl + "<PAYMENTREQUEST>" + customer + "</PAYMENTREQUEST>", "MISSING TRANSACTIONHEADER"},
      {XmlSale(amount + "<COLOR>red</COLOR>", customer), "UNKNOWN ELEMENT COLOR IN TRANSACTIONHEADER"},
      {XmlSale(amount + amount, customer), "DUPLICATE ELEMENT ZTSALEAMOUNT"},
      {XmlSale("", customer), "MISSING ZTSALEAMOUNT IN TRANSACTIONHEADER"},
      {XmlSale("<ZTSALEAMOUNT>1.5</ZTSALEAMOUNT>", customer), "INVALID ZTSALEAMOUNT"},
      {XmlSale(amount, ""), "MISSING CUSTOMER"},
      {XmlSale(amount, "<CUSTOMER></CUSTOMER>"), "MISSING ZTMEDIA IN CUSTOMER"},
      {XmlSale(amount, "<CUSTOMER><ZTMEDIA><X/></ZTMEDIA></CUSTOMER>"),
       "ELEMENT ZTMEDIA MUST HOLD TEXT ONLY"},
      {kDecl + "<PAYMENTREQUEST>" + kHeaderStart +
           "<ZTTRANSACTIONTYPE>BUY</ZTTRANSACTIONTYPE></TRANSACTIONHEADER></PAYMENTREQUEST>",
       "UNKNOWN TRANSACTION TYPE BUY"},
      {kDecl + "<PAYMENTREQUEST><TRANSACTIONHEADER><ZTVERSION>2</ZTVERSION>"
               "<ZTTRANSACTIONTYPE>CLOSE</ZTTRANSACTIONTYPE></TRANSACTIONHEADER></PAYMENTREQUEST>",
       "UNSUPPORTED ZTVERSION"},
  };
  for (const Case& c : cases) {
    const std::string reply = Post(c.body);
    EXPECT_EQ(TagValue(reply, "RESULT"), "ERROR") << c.body;
    // rfind with position 0 can match only at the start, so equality with 0 means RESTEXT begins
    // with the expected reason.
    EXPECT_EQ(TagValue(reply, "RESTEXT").rfind(std::string("MALFORMED REQUEST: ") + c.reason, 0), 0u)
        << c.body << "\n" << reply;
  }
}

// Form text is name=value pairs, each ended by '&'. The offset counts the characters before the
// bad pair: "e_transactiontype=sale&" is 23, plus 14 and 14 for the next two pairs, which gives
// 51.
TEST_F(GatewaySimulatorTest, MalformedVaziRequestsGetAnErrorStatus) {
  struct Case {
    const char* body;
    const char* reason;
  };
  const Case cases[] = {
      {"e_transactiontype=sale&e_zt_media=CC&e_amount=1.00", "FORM TEXT MUST END WITH &"},
      {"e_transactiontype=sale&e_zt_media=CC&e_amount=1.00&colour=red&", "UNKNOWN FIELD colour"},
      {"e_zt_media=CC&e_amount=1.00&", "MISSING e_transactiontype"},
      {"e_transactiontype=sale&e_zt_media=CC&", "MISSING e_amount"},
      {"e_transactiontype=sale&e_zt_media=CC&e_amount=1.00&4111111111111111&",
       "MALFORMED PAIR AT OFFSET 51"},
      {"e_transactiontype=sale&e_transactiontype=void&e_zt_media=CC&", "DUPLICATE FIELD"},
      {"e_transactiontype=buy&e_zt_media=CC&", "UNKNOWN TRANSACTION TYPE buy"},
  };
  for (const Case& c : cases) {
    const std::string reply = Post(c.body);
    // The form reply is one name=value per line, so values are read up to a newline.
    EXPECT_EQ(LineValue(reply, "e_status", "\n"), "error") << c.body;
    EXPECT_EQ(LineValue(reply, "e_restext", "\n").rfind(std::string("MALFORMED REQUEST: ") + c.reason, 0),
              0u)
        << c.body << "\n" << reply;
  }
}

TEST_F(GatewaySimulatorTest, LargeAmountsKeepTheirValue) {
  // In cents these take more than 32 bits, the size of long on Windows.
  for (const std::string amount : {"99999999.00", "999999999999.98"}) {
    const std::string reply =
        Post("e_transactiontype=sale&e_zt_media=CC&e_amount=" + amount + "&");
    // The reply echoes the amount exactly as sent, with no rounding.
    EXPECT_EQ(LineValue(reply, "e_status", "\n"), "approved") << reply;
    EXPECT_EQ(LineValue(reply, "e_amount", "\n"), amount) << reply;
  }
}

// The expectations show 10.01 declining with a tag-8A EMV result and 10.90 approving half of the
// amount (5.45). The approved reply masks all but the last four digits and names the card type.
TEST_F(GatewaySimulatorTest, DeclineAndPartialApproval) {
  TransactionRecord declined = Sale("10.01");
  declined.emvTags = "T9F26:01;";
  const std::string reply = RunGatewayTransaction(declined);
  EXPECT_EQ(TagValue(reply, "RESULT"), "DECLINED");
  EXPECT_EQ(TagValue(reply, "EMVRES"), "T8A:3035;");

  TransactionRecord partial = Sale("10.90");
  const std::string half = RunGatewayTransaction(partial);
  EXPECT_EQ(TagValue(half, "RESULT"), "APPROVAL");
  EXPECT_EQ(TagValue(half, "AMOUNT"), "5.45");
  EXPECT_EQ(TagValue(half, "MACCOUNT"), "XXXXXXXXXXXX1111");
  EXPECT_EQ(TagValue(half, "CCTYPE"), "VISA");
}

// The token is stored from keyed data, and later sales clear the tracks, so the card type in the
// reply can only come from the token. After removal the token is unknown, and a second removal
// declines.
TEST_F(GatewaySimulatorTest, TokensLiveUntilRemoved) {
  TransactionRecord store = Sale("0.00");
  store.TRANSTYPE = "STORETOKEN";
  store.keyedEntry = true;
  store.accountNumber = "5454545454545454";
  store.expiry = "2512";
  const std::string token = TagValue(RunGatewayTransaction(store), "ZTTOKEN");
  ASSERT_FALSE(token.empty());

  auto tokenCall = [&](const char* type) {
    TransactionRecord r = Sale("10.00");
    r.TRANSTYPE = type;
    r.TOKEN = token;
    r.track1.clear();
    r.track2.clear();
    return RunGatewayTransaction(r);
  };
  const std::string sale = tokenCall("SALE");
  EXPECT_EQ(TagValue(sale, "RESULT"), "APPROVAL");
  EXPECT_EQ(TagValue(sale, "CCTYPE"), "MASTERCARD") << "the token's card";
  EXPECT_EQ(TagValue(tokenCall("REMOVETOKEN"), "RESTEXT"), "TOKEN REMOVED");
  EXPECT_EQ(TagValue(tokenCall("SALE"), "RESTEXT"), "INVALID TOKEN");
  EXPECT_EQ(TagValue(tokenCall("REMOVETOKEN"), "RESULT"), "DECLINED");
}

// Sales of 10.00 and 7.00 and a refund of 2.00 are recorded, then the 7.00 sale is voided. The
// inquiry therefore counts one sale of 10.00 and one credit, for a net of 10.00 - 2.00 = 8.00.
// Closing reports the same net, and the next inquiry starts an empty batch with a new number.
TEST_F(GatewaySimulatorTest, BatchInquiryAndClose) {
  auto run = [&](const char* type, const char* amount) {
    TransactionRecord r = Sale(amount);
    r.TRANSTYPE = type;
    return RunGatewayTransaction(r);
  };
  run("SALE", "10.00");
  const std::string voided = run("SALE", "7.00");
  run("REFUND", "2.00");
  TransactionRecord v = Sale("7.00");
  v.UID = TagValue(voided, "ZTUNIQUEID");
  // With UID set, SendReversal voids that earlier transaction.
  EXPECT_EQ(TagValue(SendReversal(v), "RESULT"), "APPROVAL");

  const std::string inquiry = run("BATCHINQUIRY", "0.00");
  EXPECT_EQ(TagValue(inquiry, "SALECOUNT"), "1");
  EXPECT_EQ(TagValue(inquiry, "SALEAMOUNT"), "10.00");
  EXPECT_EQ(TagValue(inquiry, "CREDITCOUNT"), "1");
  EXPECT_EQ(TagValue(inquiry, "NETAMOUNT"), "8.00");
  const std::string close = run("CLOSE", "0.00");
  EXPECT_EQ(TagValue(close, "RESTEXT"), "BATCH CLOSED");
  EXPECT_EQ(TagValue(close, "NETAMOUNT"), "8.00");
  const std::string next = run("BATCHINQUIRY", "0.00");
  EXPECT_EQ(TagValue(next, "SALECOUNT"), "0");
  EXPECT_NE(TagValue(next, "BATCHNUMBER"), TagValue(close, "BATCHNUMBER"));
}

TEST_F(GatewaySimulatorTest, VoidOfAnUnknownIdDeclines) {
  TransactionRecord r = Sale("10.00");
  r.UID = "42";
  const std::string reply = SendReversal(r);
  EXPECT_EQ(TagValue(reply, "RESULT"), "DECLINED");
  EXPECT_EQ(TagValue(reply, "RESTEXT"), "TRANSACTION NOT FOUND");
}

// "times":1 makes the rule apply to one matching sale only, after which the default outcome
// returns.
TEST_F(GatewaySimulatorTest, ScenarioRulesMatchAndExpire) {
  Scenario(R"({"rules":[{"type":"SALE","times":1,"outcome":"decline","restext":"NO"}]})");
  TransactionRecord first = Sale("10.00");
  EXPECT_EQ(TagValue(RunGatewayTransaction(first), "RESTEXT"), "NO");
  TransactionRecord second = Sale("10.00");
  EXPECT_EQ(TagValue(RunGatewayTransaction(second), "RESULT"), "APPROVAL") << "rule used up";
}

// Each scenario must be refused with a non-empty error. The cases cover text that is not JSON, a
// non-object, unknown keys, bad outcomes, a zero nth, and wrongly typed or negative values.
TEST_F(GatewaySimulatorTest, BadScenariosAreRefused) {
  const char* scenarios[] = {
      "not json",
      "[]",
      R"({"colour":1})",
      R"({"rules":[{"outcome":"explode"}]})",
      R"({"rules":[{"outcome":"reply"}]})",
      R"({"rules":[{"nth":0}]})",
      R"({"rules":[{"amount":10}]})",
      R"({"consumerFee":"-1.00"})",
      R"({"slowReplyMs":"slow"})",
  };
  for (const char* s : scenarios) {
    std::string error;
    EXPECT_FALSE(sim_->LoadScenarioJson(s, &error)) << s;
    EXPECT_FALSE(error.empty()) << s;
  }
}

// Card numbers keep their first six and last four digits with X in between (6 X for 16 digits, 5
// for 15). Track, CVV2, password, PIN, KSN and encrypted-track values become "****", as does the
// T57 tag value. In free text a 16-digit run is masked, but the 13-digit run is left alone.
TEST(GatewaySimulatorMasking, CardDataIsMasked) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"<CARDNUMBER>4111111111111111</CARDNUMBER><CVV2>123</CVV2>",
       "<CARDNUMBER>411111XXXXXX1111</CARDNUMBER><CVV2>****</CVV2>"},
      {"<TRACK2>;4012888888881881=2512?</TRACK2><ZTPASS>pw</ZTPASS><ZTUSER>u</ZTUSER>",
       "<TRACK2>****</TRACK2><ZTPASS>****</ZTPASS><ZTUSER>u</ZTUSER>"},
      {"<EMVTAG>T5A:371449635398431;T57:3714D25;T9F26:01;</EMVTAG>",
       "<EMVTAG>T5A:371449XXXXX8431;T57:****;T9F26:01;</EMVTAG>"},
      {"<DEBITPIN>AB</DEBITPIN><DEBITKSN>CD</DEBITKSN>", "<DEBITPIN>****</DEBITPIN><DEBITKSN>****</DEBITKSN>"},
      {"<TRACK1>%B6011000990139424^X", "<TRACK1>****"},
      {"e_cc=6011000990139424&e_cvv2=1&e_gatewayidentifier4=pw&e_track=;x=1?&e_zip=1&",
       "e_cc=601100XXXXXX9424&e_cvv2=****&e_gatewayidentifier4=****&e_track=****&e_zip=1&"},
      {"e_encryptedtrack=ENC&e_zt_emvtag=T5A:5454545454545454;&",
       "e_encryptedtrack=****&e_zt_emvtag=T5A:545454XXXXXX5454;&"},
      {"free text 4111111111111111 here", "free text 411111XXXXXX1111 here"},
      {"order 1234567890123", "order 1234567890123"},
  };
  // The same masking is expected for XML and form text, so one function handles both.
  for (const Case& c : cases) EXPECT_EQ(sim::gateway::MaskCardData(c.text), c.expected) << c.text;
}

// ZTPASS and ZTKEY are starred while ZTUSER and ZTCLIENTID stay, and form identifiers 2 and 4 are
// starred while 1 and 3 stay. A value ends at '&', a newline or the end of the text, and an
// unclosed element is starred to the end. An empty value stays empty, and a name glued to a
// preceding character is not matched.
TEST(GatewaySimulatorMasking, CredentialsAreMasked) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"<ZTUSER>u</ZTUSER><ZTPASS>pw</ZTPASS><ZTCLIENTID>7</ZTCLIENTID><ZTKEY>k3y</ZTKEY>",
       "<ZTUSER>u</ZTUSER><ZTPASS>****</ZTPASS><ZTCLIENTID>7</ZTCLIENTID><ZTKEY>****</ZTKEY>"},
      {"<ZTKEY>a</ZTKEY><ZTKEY>b</ZTKEY>", "<ZTKEY>****</ZTKEY><ZTKEY>****</ZTKEY>"},
      {"<ZTKEY>unclosed k3y", "<ZTKEY>****"},
      {"<ZTKEY></ZTKEY>", "<ZTKEY></ZTKEY>"},
      {"e_gatewayidentifier1=7&e_gatewayidentifier2=k3y&e_gatewayidentifier3=u&"
       "e_gatewayidentifier4=pw&",
       "e_gatewayidentifier1=7&e_gatewayidentifier2=****&e_gatewayidentifier3=u&"
       "e_gatewayidentifier4=****&"},
      {"e_gatewayidentifier2=k3y", "e_gatewayidentifier2=****"},
      {"x=1\ne_gatewayidentifier2=k3y\n", "x=1\ne_gatewayidentifier2=****\n"},
      {"xe_gatewayidentifier2=k3y&", "xe_gatewayidentifier2=k3y&"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sim::gateway::MaskCardData(c.text), c.expected) << c.text;
}

TEST(GatewaySimulatorJournal, EveryExchangeIsOneMaskedJsonLine) {
  // The journal is deleted first so that lines from an earlier run do not change the counts below.
  const std::filesystem::path journal = ArtifactDir() / "gateway-sim-journal-test.jsonl";
  std::filesystem::remove(journal);
  sim::GatewayOptions options;
  options.port = 0;
  options.journalPath = journal.string();
  sim::GatewaySimulator sim(options);
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;

  TransactionRecord keyed;
  keyed.TRANSTYPE = "SALE";
  keyed.ZTPASS = "S3cretPw";
  keyed.ZTKEY = "K3yOfMerchant";
  keyed.AMOUNT = "10.00";
  keyed.keyedEntry = true;
  keyed.accountNumber = "4111111111111111";
  keyed.expiry = "2512";
  keyed.cvv2 = "987";
  keyed.endpointUrl = sim.url();
  keyed.POSTTIMEOUT = 10;
  RunGatewayTransaction(keyed);
  // The copy keeps the same key and card, so the form-encoded sale must mask them as well.
  TransactionRecord vazi = keyed;
  vazi.TRANSTYPE = "SALE";
  vazi.isVazi = true;
  RunGatewayTransaction(vazi);
  TransactionRecord dropped = keyed;
  dropped.TRANSTYPE = "SALE";
  dropped.AMOUNT = "10.96";
  // The 10.96 sale loses its connection, which raises FlowError and leaves a reversal to send.
  EXPECT_THROW(RunGatewayTransaction(dropped), FlowError);
  const std::vector<sim::GatewayExchange> exchanges = sim.Exchanges();
  sim.Stop();

  // The XML sale, then the form sale: each sent the key, neither record holds it.
  ASSERT_GE(exchanges.size(), 2u);
  EXPECT_NE(exchanges[0].request.find("<ZTKEY>****</ZTKEY>"), std::string::npos)
      << exchanges[0].request;
  EXPECT_NE(exchanges[1].request.find("e_gatewayidentifier2=****"), std::string::npos)
      << exchanges[1].request;
  for (const auto& e : exchanges) EXPECT_EQ(e.request.find("K3yOfMerchant"), std::string::npos);
  const std::string text = ReadFile(journal);
  EXPECT_EQ(text.find("4111111111111111"), std::string::npos);
  EXPECT_EQ(text.find("S3cretPw"), std::string::npos);
  EXPECT_EQ(text.find("K3yOfMerchant"), std::string::npos);
  // The CVV2 must not appear anywhere in the journal, not even as part of another value.
  EXPECT_EQ(text.find("987"), std::string::npos);
  std::istringstream lines(text);
  std::string line;
  int requests = 0, replies = 0, drops = 0;
  while (std::getline(lines, line)) {
    // Parsing each line on its own proves every exchange is exactly one JSON document; a malformed
    // line would throw here.
    const auto j = nlohmann::json::parse(line);
    EXPECT_TRUE(j.contains("time") && j.contains("seq") && j.contains("body")) << line;
    if (j["direction"] == "request") ++requests;
    if (j["direction"] == "reply") ++replies;
    if (j.value("event", "") == "dropped") ++drops;
  }
  // The asserted totals are six request lines, six reply lines and four drops.
  EXPECT_EQ(requests, 6) << "sale, VAZI sale, dropped sale, its reversal's three attempts "
                             "(dropped too)";
  EXPECT_EQ(replies, 6);
  EXPECT_EQ(drops, 4);
  // This test runs without the fixture's TearDown, so it clears its own pending reversal before a
  // later test could send it.
  ForgetPendingReversals();
}

// A random folder name keeps parallel or earlier runs from sharing an authority.
TEST(GatewaySimulatorAuthority, FilesAreReused) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("zt-gateway-reuse-ca-" + std::to_string(std::random_device{}()));
  std::filesystem::remove_all(dir);
  std::string firstCa;
  // Two starts on the same caDir must produce identical CA bundles, which shows the second start
  // reads the stored authority.
  for (int run = 0; run < 2; ++run) {
    sim::GatewayOptions options;
    options.port = 0;
    options.tlsPort = 0;
    options.caDir = dir.string();
    sim::GatewaySimulator sim(options);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    const std::string ca = ReadFile(sim.caBundlePath());
    ASSERT_NE(ca.find("BEGIN CERTIFICATE"), std::string::npos);
    if (run == 0) firstCa = ca;
    else EXPECT_EQ(ca, firstCa) << "the second start reuses the authority";
    // Each pass trusts that run's bundle for the HTTPS post and drops the setting at the end of
    // the pass.
    ScopedSetting bundle("ZTINGENICO_CA_BUNDLE", sim.caBundlePath());
    EXPECT_NE(HttpPost("e_transactiontype=close&e_zt_media=CC&", LocalhostTlsUrl(sim), 10).find("e_status="),
              std::string::npos);
  }
  // The folder is removed both before and after, so neither an earlier run nor this one leaves an
  // authority behind.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zt::test

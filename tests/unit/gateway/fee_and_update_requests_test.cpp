// GETCONSUMERFEE and UPDATEEMV: exact request texts, and what their posts give back.
#include <string>

#include "gateway/gateway_client.h"
#include "gateway_sim_fixture.h"
#include "text/text_helpers.h"

namespace zt::test {
namespace {

// Every request text starts with this declaration, including its trailing space.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

// The fields appear in a fixed order: ZTVERSION 3, the credentials, the type, the invoice, AMOUNT
// unchanged as ZTSALEAMOUNT, and the fee options. The customer part always carries ZTMEDIA CC,
// followed by STATE.
TEST(ConsumerFeeRequest, ExactText) {
  TransactionRecord r;
  r.ZTUSER = "user";
  r.ZTPASS = "pass";
  r.ZTCLIENTID = "101";
  r.ZTKEY = "key";
  r.INVOICE = "INV1";
  r.AMOUNT = "25.00";
  r.TAXAMOUNT = "1.00";  // the full amount is sent, not the net
  r.ADJTAXRATE = "2";
  r.DISABLECF = "FALSE";
  r.ZTCUSTOMID1 = "c1";
  r.CUSTOMDATA = "cd";
  r.STATE = "TX";
  EXPECT_EQ(ConsumerFeeRequestText(r),
            kDecl +
                "<PAYMENTREQUEST><TRANSACTIONHEADER><ZTVERSION>3</ZTVERSION><ZTUSER>user</ZTUSER>"
                "<ZTPASS>pass</ZTPASS><ZTCLIENTID>101</ZTCLIENTID><ZTKEY>key</ZTKEY>"
                "<ZTTRANSACTIONTYPE>GETCONSUMERFEE</ZTTRANSACTIONTYPE>"
                "<ZTINVOICENUMBER>INV1</ZTINVOICENUMBER><ZTSALEAMOUNT>25.00</ZTSALEAMOUNT>"
                "<ADJTAXRATE>2</ADJTAXRATE><DISABLECF>FALSE</DISABLECF>"
                "<ZTCUSTOMID1>c1</ZTCUSTOMID1><CUSTOMDATA>cd</CUSTOMDATA></TRANSACTIONHEADER>"
                "<CUSTOMER><ZTMEDIA>CC</ZTMEDIA><STATE>TX</STATE></CUSTOMER></PAYMENTREQUEST>");
}

// Empty fields are left out entirely, leaving only the version, the type and ZTMEDIA.
TEST(ConsumerFeeRequest, EmptyCredentialsAreLeftOut) {
  TransactionRecord r;
  EXPECT_EQ(ConsumerFeeRequestText(r),
            kDecl +
                "<PAYMENTREQUEST><TRANSACTIONHEADER><ZTVERSION>3</ZTVERSION>"
                "<ZTTRANSACTIONTYPE>GETCONSUMERFEE</ZTTRANSACTIONTYPE></TRANSACTIONHEADER>"
                "<CUSTOMER><ZTMEDIA>CC</ZTMEDIA></CUSTOMER></PAYMENTREQUEST>");
}

// The UPDATEEMV text writes every credential, the unique id and EMVTAG even when they are empty.
// It also removes T57, TFF1F and TFF21 from the record's emvUpdateTags, so the function changes
// its input.
TEST(EmvUpdateRequest, ExactTexts) {
  struct Case {
    const char* why;
    const char* uid;
    const char* tags;
    const char* user;
    std::string expected;
    const char* tagsAfter;
  };
  const Case cases[] = {
      {"id and tags, card items removed", "100000001",
       "T57:4111111111111111D2512;T9F26:0102;TFF1F:AA;TFF21:BB;T95:0000008000;", "user",
       kDecl + "<PAYMENTREQUEST><TRANSACTIONHEADER><ZTVERSION>3</ZTVERSION><ZTUSER>user</ZTUSER>"
               "<ZTPASS></ZTPASS><ZTCLIENTID></ZTCLIENTID><ZTKEY></ZTKEY>"
               "<ZTTRANSACTIONTYPE>UPDATEEMV</ZTTRANSACTIONTYPE><ZTUNIQUEID>100000001</ZTUNIQUEID>"
               "<EMVTAG>T9F26:0102;T95:0000008000;</EMVTAG></TRANSACTIONHEADER></PAYMENTREQUEST>",
       "T9F26:0102;T95:0000008000;"},
      {"empty user, id and a list of only card items are still written", "", "T57:1234;", "",
       kDecl + "<PAYMENTREQUEST><TRANSACTIONHEADER><ZTVERSION>3</ZTVERSION><ZTUSER></ZTUSER>"
               "<ZTPASS></ZTPASS><ZTCLIENTID></ZTCLIENTID><ZTKEY></ZTKEY>"
               "<ZTTRANSACTIONTYPE>UPDATEEMV</ZTTRANSACTIONTYPE><ZTUNIQUEID></ZTUNIQUEID>"
               "<EMVTAG></EMVTAG></TRANSACTIONHEADER></PAYMENTREQUEST>",
       ""},
  };
  for (const Case& c : cases) {
    TransactionRecord r;
    r.UID = c.uid;
    r.emvUpdateTags = c.tags;
    r.ZTUSER = c.user;
    EXPECT_EQ(EmvUpdateRequestText(r), c.expected) << c.why;
    // This checks that the filtered tag list is also written back into the record.
    EXPECT_EQ(r.emvUpdateTags, c.tagsAfter) << c.why;
  }
}

class FeeAndUpdatePosts : public GatewaySimTest {};

// The simulator adds a fee of 1.00 unless the scenario sets one, turning 25.00 into 26.00. The
// amounts 25.94 and 25.96 are the simulator's no-response and dropped-connection triggers, and
// both give "" rather than throwing.
TEST_F(FeeAndUpdatePosts, ConsumerFeeReplies) {
  struct Case {
    const char* why;
    const char* amount;
    const char* scenario;
    const char* cardAmount;  // nullptr: the empty text is expected
  };
  const Case cases[] = {
      {"default fee of the simulator", "25.00", "{}", "26.00"},
      {"fee from the scenario", "25.00", R"({"consumerFee":"2.50"})", "27.50"},
      {"no-response marker gives the empty text", "25.94", "{}", nullptr},
      {"dropped connection gives the empty text", "25.96", "{}", nullptr},
  };
  for (const Case& c : cases) {
    // Each row loads its own scenario before posting, so "{}" runs with the simulator's default
    // fee.
    Scenario(c.scenario);
    TransactionRecord r = Sale(c.amount);
    const std::string reply = BuildConsumerFeeRequest(r);
    if (c.cardAmount) {
      EXPECT_EQ(TagValue(reply, "RESULT"), "APPROVAL") << c.why;
      EXPECT_EQ(TagValue(reply, "CARDTRANSACTIONAMOUNT"), c.cardAmount) << c.why;
      EXPECT_EQ(TagValue(reply, "CASHTRANSACTIONAMOUNT"), c.amount) << c.why;
    } else {
      EXPECT_EQ(reply, "") << c.why;
    }
  }
  // A failed fee request is not reversed, so every recorded exchange must be a fee request.
  for (const auto& e : Exchanges()) EXPECT_EQ(e.type, "GETCONSUMERFEE") << "no reversal is sent";
}

// An EMV update needs the unique id that an approved sale writes to r.UID.
TEST_F(FeeAndUpdatePosts, EmvUpdateOfAnApprovedTransaction) {
  TransactionRecord r = Sale("10.00");
  r.emvTags = "T9F26:0102;";
  RunGatewayTransaction(r);
  ASSERT_FALSE(r.UID.empty());
  r.emvUpdateTags = "T9F26:0102;T9B:E800;";
  EXPECT_EQ(TagValue(BuildEmvUpdateRequest(r), "RESTEXT"), "EMV DATA UPDATED");

  // An id the simulator never issued is declined, not rejected as malformed.
  r.UID = "999";
  EXPECT_EQ(TagValue(BuildEmvUpdateRequest(r), "RESULT"), "DECLINED") << "unknown id";

  // On a port where nobody listens the post fails, and BuildEmvUpdateRequest returns "" instead of
  // raising.
  r.endpointUrl = RefusedUrl();
  EXPECT_EQ(BuildEmvUpdateRequest(r), "") << "a failed post is swallowed";
}

}  // namespace
}  // namespace zt::test

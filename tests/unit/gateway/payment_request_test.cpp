// The XML payment request, byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gateway/gateway_client.h"
#include "gateway_request.h"

namespace zt {
namespace {

// Every expected request starts with exactly this declaration and its trailing space, so a change
// in spacing fails each exact-text test below.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

// A swiped chip sale as the card-present flow leaves the record.
TransactionRecord SwipedSale() {
  // The base record for every test but the close and net-amount ones. Its tag list mixes card
  // items with one other item, and only T9F26:0102; survives into the request. Tax and adjustment
  // are 0.00, so the net sale amount equals AMOUNT, 10.00.
  TransactionRecord r;
  r.TRANSTYPE = "SALE";
  r.ZTUSER = "user";
  r.ZTPASS = "pass";
  r.ZTCLIENTID = "101";
  r.ZTKEY = "key";
  r.AMOUNT = "10.00";
  r.TAXAMOUNT = "0.00";
  r.ADJAMOUNT = "0.00";
  r.DISABLECF = "FALSE";
  r.INVOICE = "INV1";
  r.ZTTRACE = "T1";
  r.SOURCE = "ZTRECEIVER";
  r.sourceVersion = "3.2";
  r.serialNumber = "SN1";
  r.track1 = "%B4111111111111111^DOE/JOHN^2512101?";
  r.track2 = ";4111111111111111=2512101?";
  r.emvTags = "T57:4111111111111111D2512101;T9F26:0102;TFF1F:AB;TFF21:CD;";
  return r;
}

// Empty optional fields such as AUTHTOKEN, CURRENCY or the customer's address produce no element
// at all. With track data present and no token, CARDPRESENT is TRUE.
TEST(PaymentRequest, SwipedChipSaleExactText) {
  TransactionRecord r = SwipedSale();
  // BuildPaymentRequest changes r as well as returning text: the filtered tag list is written
  // back, which the check after this call relies on, so the order of the two checks matters.
  EXPECT_EQ(BuildPaymentRequest(r),
            kDecl +
                "<PAYMENTREQUEST><TRANSACTIONHEADER><ZTVERSION>3</ZTVERSION><ZTUSER>user</ZTUSER>"
                "<ZTPASS>pass</ZTPASS><ZTCLIENTID>101</ZTCLIENTID><ZTKEY>key</ZTKEY>"
                "<ZTTRANSACTIONTYPE>SALE</ZTTRANSACTIONTYPE><ZTSALEAMOUNT>10.00</ZTSALEAMOUNT>"
                "<ZTINVOICENUMBER>INV1</ZTINVOICENUMBER><ZTTRACE>T1</ZTTRACE>"
                "<CARDPRESENT>TRUE</CARDPRESENT><DISABLECF>FALSE</DISABLECF></TRANSACTIONHEADER>"
                "<CUSTOMER><ZTMEDIA>CC</ZTMEDIA>"
                "<TRACK1>%B4111111111111111^DOE/JOHN^2512101?</TRACK1>"
                "<TRACK2>;4111111111111111=2512101?</TRACK2><EMVTAG>T9F26:0102;</EMVTAG>"
                "<SOURCE>ZTRECEIVER</SOURCE><SOURCEVERSION>3.2</SOURCEVERSION>"
                "<DEVICESN>SN1</DEVICESN></CUSTOMER></PAYMENTREQUEST>");
  // The card-only items are gone from the record too, not just from the text.
  EXPECT_EQ(r.emvTags, "T9F26:0102;");
}

// Fills every optional field so the exact text pins down the position of each element in the
// header and customer blocks.
TEST(PaymentRequest, KeyedSaleWithEveryOptionalElement) {
  TransactionRecord r = SwipedSale();
  // keyedEntry drops TRACK1 and TRACK2 even though the swiped record still holds them; TRACK3 is
  // still written.
  r.keyedEntry = true;
  r.emvTags.clear();
  r.accountNumber = "5454545454545454";
  // The expiry is split as year then month: 2512 gives EXP_MM 12 and EXP_YY 25.
  r.expiry = "2512";
  r.cvv2 = "123";
  r.pinBlock = "PIN";  // a keyed card carries no PIN data
  r.AUTHTOKEN = "tok";
  // ADJTAXRATE lands in the header right after CARDPRESENT, and CURRENCY after DISABLECF.
  r.ADJTAXRATE = "1.5";
  r.CURRENCY = "USD";
  r.NAME = "JOHN DOE";
  r.ZTCID = "C9";
  // "1" is written as <ADDCUSTOMER>TRUE</ADDCUSTOMER>; the element carries TRUE, not the host's
  // text.
  r.ADDCUSTOMER = "1";
  r.REQUESTTOKEN = "TRUE";
  r.EMAIL = "a@b.c";
  r.ADDRESS1 = "1 Main";
  r.ADDRESS2 = "Apt 2";
  r.CITY = "Town";
  r.COUNTRY = "US";
  r.COUNTY = "Cty";
  r.STATE = "TX";
  r.ZIP = "75001";
  r.PHONE = "555";
  r.track3 = "ENC3";
  r.ISEMVFALLBACK = true;
  r.contactless = true;
  r.quickChipMode = true;
  r.DETAILITEMS = "di";
  r.DETAILRECORDS = "dr";
  r.CUSTOMERNAME = "cn";
  r.MRN = "mrn";
  r.DESCRIPTION = "desc";
  r.CUSTOMDATA = "cd";
  r.ZTCUSTOMID1 = "c1";
  r.ZTCUSTOMID2 = "c2";
  r.ZTCUSTOMID3 = "c3";
  // encryptionMode becomes <ENCTYPE>ONGUARD</ENCTYPE> at the end of the customer block.
  r.encryptionMode = true;
  EXPECT_EQ(BuildPaymentRequest(r),
            kDecl +
                "<PAYMENTREQUEST><TRANSACTIONHEADER><ZTVERSION>3</ZTVERSION><ZTUSER>user</ZTUSER>"
                "<ZTPASS>pass</ZTPASS><ZTCLIENTID>101</ZTCLIENTID><ZTKEY>key</ZTKEY>"
                "<AUTHTOKEN>tok</AUTHTOKEN><ZTTRANSACTIONTYPE>SALE</ZTTRANSACTIONTYPE>"
                "<ZTSALEAMOUNT>10.00</ZTSALEAMOUNT><ZTINVOICENUMBER>INV1</ZTINVOICENUMBER>"
                "<ZTTRACE>T1</ZTTRACE><CARDPRESENT>TRUE</CARDPRESENT><ADJTAXRATE>1.5</ADJTAXRATE>"
                "<DISABLECF>FALSE</DISABLECF><CURRENCY>USD</CURRENCY></TRANSACTIONHEADER>"
                "<CUSTOMER><ACCHOLDERNAME>JOHN DOE</ACCHOLDERNAME><ZTCID>C9</ZTCID>"
                "<ADDCUSTOMER>TRUE</ADDCUSTOMER><REQUESTTOKEN>TRUE</REQUESTTOKEN>"
                "<EMAIL>a@b.c</EMAIL><ADDRESS1>1 Main</ADDRESS1><ADDRESS2>Apt 2</ADDRESS2>"
                "<CITY>Town</CITY><COUNTRY>US</COUNTRY><COUNTY>Cty</COUNTY><STATE>TX</STATE>"
                "<ZIP>75001</ZIP><PRIMARYPHONE>555</PRIMARYPHONE><ZTMEDIA>CC</ZTMEDIA>"
                "<CARDNUMBER>5454545454545454</CARDNUMBER><EXP_MM>12</EXP_MM><EXP_YY>25</EXP_YY>"
                "<CVV2>123</CVV2><TRACK3>ENC3</TRACK3><EMVFALLBACK>TRUE</EMVFALLBACK>"
                "<CONTACTLESS>TRUE</CONTACTLESS><QUICKCHIP>TRUE</QUICKCHIP>"
                "<DETAILITEMS>di</DETAILITEMS><DETAILRECORDS>dr</DETAILRECORDS>"
                "<CUSTOMERNAME>cn</CUSTOMERNAME><MRN>mrn</MRN><DESCRIPTION>desc</DESCRIPTION>"
                "<SOURCE>ZTRECEIVER</SOURCE><SOURCEVERSION>3.2</SOURCEVERSION>"
                "<CUSTOMDATA>cd</CUSTOMDATA><DEVICESN>SN1</DEVICESN><ZTCUSTOMID1>c1</ZTCUSTOMID1>"
                "<ZTCUSTOMID2>c2</ZTCUSTOMID2><ZTCUSTOMID3>c3</ZTCUSTOMID3>"
                "<ENCTYPE>ONGUARD</ENCTYPE></CUSTOMER></PAYMENTREQUEST>");
}

// A record with only type and amount still gets the four credential elements, written empty. It
// has no invoice, trace or customer block, and CARDPRESENT is FALSE.
TEST(PaymentRequest, CloseEndsAfterTheHeader) {
  TransactionRecord r;
  r.TRANSTYPE = "CLOSE";
  r.AMOUNT = "0.00";
  EXPECT_EQ(BuildPaymentRequest(r),
            kDecl +
                "<PAYMENTREQUEST><TRANSACTIONHEADER><ZTVERSION>3</ZTVERSION><ZTUSER></ZTUSER>"
                "<ZTPASS></ZTPASS><ZTCLIENTID></ZTCLIENTID><ZTKEY></ZTKEY>"
                "<ZTTRANSACTIONTYPE>CLOSE</ZTTRANSACTIONTYPE><ZTSALEAMOUNT>0.00</ZTSALEAMOUNT>"
                "<CARDPRESENT>FALSE</CARDPRESENT></TRANSACTIONHEADER></PAYMENTREQUEST>");
}

// A void by the gateway's id is not card-present and sends no tracks, although the record still
// has them. EMVAUTOREVERSAL FALSE is followed by ZTUNIQUEID and REASONCODE, in that order.
TEST(PaymentRequest, TimeoutVoidExactText) {
  TransactionRecord r = SwipedSale();
  r.TRANSTYPE = "VOID";
  r.UID = "100000001";
  r.reasonCode = "TIMEOUT";
  r.emvTags.clear();
  EXPECT_EQ(BuildPaymentRequest(r),
            kDecl +
                "<PAYMENTREQUEST><TRANSACTIONHEADER><ZTVERSION>3</ZTVERSION><ZTUSER>user</ZTUSER>"
                "<ZTPASS>pass</ZTPASS><ZTCLIENTID>101</ZTCLIENTID><ZTKEY>key</ZTKEY>"
                "<ZTTRANSACTIONTYPE>VOID</ZTTRANSACTIONTYPE><ZTSALEAMOUNT>10.00</ZTSALEAMOUNT>"
                "<ZTINVOICENUMBER>INV1</ZTINVOICENUMBER><ZTTRACE>T1</ZTTRACE>"
                "<CARDPRESENT>FALSE</CARDPRESENT><DISABLECF>FALSE</DISABLECF>"
                "</TRANSACTIONHEADER><CUSTOMER><ZTMEDIA>CC</ZTMEDIA>"
                "<EMVAUTOREVERSAL>FALSE</EMVAUTOREVERSAL><ZTUNIQUEID>100000001</ZTUNIQUEID>"
                "<REASONCODE>TIMEOUT</REASONCODE><SOURCE>ZTRECEIVER</SOURCE>"
                "<SOURCEVERSION>3.2</SOURCEVERSION><DEVICESN>SN1</DEVICESN></CUSTOMER>"
                "</PAYMENTREQUEST>");
}

// One rule per case: change is applied to a fresh swiped sale; each string in present must occur
// in the request and none in absent may.
struct FragmentCase {
  const char* why;
  std::function<void(TransactionRecord&)> change;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

TEST(PaymentRequest, ElementRules) {
  const std::vector<FragmentCase> cases = {
      {"a refund is sent as a credit without the card present, in the void form",
       [](TransactionRecord& r) {
         // REFUND goes out as CREDIT and takes the void-style EMVAUTOREVERSAL and ZTUNIQUEID pair.
         // The tracks still follow, as the TRACK1 right after the id shows.
         r.TRANSTYPE = "REFUND";
         r.emvAutoReversal = true;
         r.UID = "7";
       },
       {"<ZTTRANSACTIONTYPE>CREDIT</ZTTRANSACTIONTYPE>", "<CARDPRESENT>FALSE</CARDPRESENT>",
        "<EMVAUTOREVERSAL>TRUE</EMVAUTOREVERSAL><ZTUNIQUEID>7</ZTUNIQUEID><TRACK1>"},
       {}},
      {"empty credentials are still written; an empty AUTHTOKEN is not",
       [](TransactionRecord& r) {
         // The credential elements are always written even when empty, unlike AUTHTOKEN, which is
         // left out when empty.
         r.ZTUSER.clear();
         r.AUTHTOKEN.clear();
       },
       {"<ZTUSER></ZTUSER>"},
       {"<AUTHTOKEN>"}},
      {"ADDCUSTOMER and REQUESTTOKEN only for exactly TRUE or 1",
       [](TransactionRecord& r) {
         // The comparison is exact and case-sensitive, so lowercase "true" drops the element just
         // as "yes" does.
         r.ADDCUSTOMER = "true";
         r.REQUESTTOKEN = "yes";
       },
       {},
       {"<ADDCUSTOMER>", "<REQUESTTOKEN>"}},
      {"a three-character expiry writes neither month nor year",
       [](TransactionRecord& r) {
         // Keyed entry with a three-character expiry still writes the card number, but drops both
         // date parts rather than guessing a split; TRACK2 is absent because the entry is keyed.
         r.keyedEntry = true;
         r.accountNumber = "4012888888881881";
         r.expiry = "251";
       },
       {"<CARDNUMBER>4012888888881881</CARDNUMBER>"},
       {"<EXP_MM>", "<EXP_YY>", "<TRACK2>"}},
      {"a token sale is not card-present and names the token",
       [](TransactionRecord& r) { r.TOKEN = "ZT9"; },
       {"<CARDPRESENT>FALSE</CARDPRESENT>", "<ZTMEDIA>CC</ZTMEDIA><ZTTOKEN>ZT9</ZTTOKEN>"},
       {}},
      {"a force carries its authorisation code and the earlier id",
       [](TransactionRecord& r) {
         // For FORCE, AUTHCODE and ZTUNIQUEID sit in the header between the type and ZTSALEAMOUNT;
         // the next case shows a SALE with the same fields writes neither.
         r.TRANSTYPE = "FORCE";
         r.AUTHCODE = "A1";
         r.UID = "55";
       },
       {"<ZTTRANSACTIONTYPE>FORCE</ZTTRANSACTIONTYPE><AUTHCODE>A1</AUTHCODE>"
        "<ZTUNIQUEID>55</ZTUNIQUEID><ZTSALEAMOUNT>"},
       {}},
      {"a sale never carries AUTHCODE or the id in the header",
       [](TransactionRecord& r) {
         r.AUTHCODE = "A1";
         r.UID = "55";
       },
       {},
       {"<AUTHCODE>", "<ZTUNIQUEID>"}},
      {"a debit swipe carries the PIN block and KSN after the tracks",
       [](TransactionRecord& r) {
         // The PIN block and KSN go right after TRACK2 on a swiped card; the keyed test shows that
         // keyed entry drops the PIN block.
         r.pinBlock = "PB";
         r.pinKsn = "KSN";
       },
       {"</TRACK2><DEBITPIN>PB</DEBITPIN><DEBITKSN>KSN</DEBITKSN>"},
       {}},
      {"a void without id of a keyed card carries the keyed card data",
       [](TransactionRecord& r) {
         // Without UID, a void of a keyed card identifies the card instead: number, split expiry,
         // CVV2, then the reason code, and no ZTUNIQUEID.
         r.TRANSTYPE = "VOID";
         r.keyedEntry = true;
         r.accountNumber = "4111111111111111";
         r.expiry = "2601";
         r.cvv2 = "999";
         r.reasonCode = "2517";
       },
       {"<EMVAUTOREVERSAL>FALSE</EMVAUTOREVERSAL><CARDNUMBER>4111111111111111</CARDNUMBER>"
        "<EXP_MM>01</EXP_MM><EXP_YY>26</EXP_YY><CVV2>999</CVV2><REASONCODE>2517</REASONCODE>"},
       {"<ZTUNIQUEID>"}},
      {"an automatic reversal of a keyed card without id names the card, never its CVV2",
       [](TransactionRecord& r) {
         // An automatic reversal without id is matched by card, trace and amount, so ZTTRACE and
         // ZTSALEAMOUNT must still be written; CVV2 is left out even though the record holds one.
         r.TRANSTYPE = "VOID";
         r.emvAutoReversal = true;
         r.reasonCode = "2502";
         r.track1.clear();
         r.track2.clear();
         r.keyedEntry = true;
         r.accountNumber = "4111111111111111";
         r.expiry = "2601";
         r.cvv2 = "999";
       },
       {"<EMVAUTOREVERSAL>TRUE</EMVAUTOREVERSAL><CARDNUMBER>4111111111111111</CARDNUMBER>"
        "<EXP_MM>01</EXP_MM><EXP_YY>26</EXP_YY><REASONCODE>2502</REASONCODE>",
        "<ZTTRACE>T1</ZTTRACE>", "<ZTSALEAMOUNT>10.00</ZTSALEAMOUNT>"},
       {"<ZTUNIQUEID>", "<CVV2>"}},
      {"a void without id of a swiped card carries no card data but track 3",
       [](TransactionRecord& r) {
         // A swiped void without id sends neither track 1 nor 2, yet track 3 is still written
         // after EMVAUTOREVERSAL.
         r.TRANSTYPE = "VOID";
         r.track3 = "E3";
       },
       {"<EMVAUTOREVERSAL>FALSE</EMVAUTOREVERSAL><TRACK3>E3</TRACK3>"},
       {"<TRACK1>", "<TRACK2>"}},
      {"BATCHINQUIRY has no customer block",
       [](TransactionRecord& r) { r.TRANSTYPE = "BATCHINQUIRY"; },
       {"</TRANSACTIONHEADER></PAYMENTREQUEST>"},
       {"<CUSTOMER>"}},
      {"an empty tag list writes no EMVTAG",
       [](TransactionRecord& r) { r.emvTags.clear(); },
       {},
       {"<EMVTAG>"}},
      {"a tag list of only card items is emptied and writes no EMVTAG",
       [](TransactionRecord& r) { r.emvTags = "T57:1234;"; },
       {},
       {"<EMVTAG>"}},
  };
  // Each case starts from its own fresh SwipedSale, so one case's changes never leak into the
  // next.
  for (const FragmentCase& c : cases) {
    TransactionRecord r = SwipedSale();
    c.change(r);
    const std::string request = BuildPaymentRequest(r);
    for (const std::string& p : c.present) {
      EXPECT_NE(request.find(p), std::string::npos) << c.why << "\nmissing: " << p << "\n" << request;
    }
    for (const std::string& a : c.absent) {
      EXPECT_EQ(request.find(a), std::string::npos) << c.why << "\nunexpected: " << a << "\n" << request;
    }
  }
}

// Host values go into the request as text: whatever they hold, the gateway reads the same
// elements, and reads each value back as the host gave it.
TEST(PaymentRequest, HostValuesCannotAddElements) {
  // field is a pointer to a string member, so one loop can plant a hostile value in any of the
  // record's text fields.
  struct Case {
    std::string TransactionRecord::*field;
    const char* element;
    std::string value;
    const char* why;
  };
  const Case cases[] = {
      {&TransactionRecord::NAME, "ACCHOLDERNAME", "x<ZTSALEAMOUNT>999.00</ZTSALEAMOUNT>",
       "a customer name that would add a second amount"},
      {&TransactionRecord::CUSTOMERNAME, "CUSTOMERNAME", "x</CUSTOMERNAME></CUSTOMER><X>",
       "a name that would close the customer block"},
      {&TransactionRecord::ZTPASS, "ZTPASS", "p&ss<>", "a password with markup characters"},
      {&TransactionRecord::INVOICE, "ZTINVOICENUMBER", "A&amp;B", "an entity-like text stays text"},
      {&TransactionRecord::DESCRIPTION, "DESCRIPTION", "two words, \"quoted\" 'too'",
       "ordinary text is unchanged"},
  };
  for (const Case& c : cases) {
    TransactionRecord r = SwipedSale();
    r.*c.field = c.value;
    const std::string request = BuildPaymentRequest(r);
    // The simulator's parser reads the request as the gateway would. ZTSALEAMOUNT staying 10.00
    // shows that markup in a host value did not add or replace an element.
    sim::gateway::GatewayRequest parsed;
    std::string error;
    ASSERT_TRUE(sim::gateway::ParseGatewayRequest(request, &parsed, &error))
        << c.why << ": " << error << "\n" << request;
    EXPECT_EQ(parsed.Header("ZTSALEAMOUNT"), "10.00") << c.why;
    // An element lives in either the header or the customer block, so the header is checked first
    // and the customer block otherwise.
    const std::string back =
        parsed.header.count(c.element) ? parsed.Header(c.element) : parsed.Customer(c.element);
    // Reading back the exact value, including "A&amp;B", shows the value was escaped on the way in
    // and unescaped by the parser, not passed through as markup.
    EXPECT_EQ(back, c.value) << c.why;
  }
  // Values without markup characters are written byte for byte as before.
  TransactionRecord r = SwipedSale();
  // Quotes alone trigger no escaping; only markup characters change the written bytes.
  r.DESCRIPTION = "two words, \"quoted\"";
  EXPECT_NE(BuildPaymentRequest(r).find("<DESCRIPTION>two words, \"quoted\"</DESCRIPTION>"),
            std::string::npos);
}

// DETAILITEMS and DETAILRECORDS carry the host's own markup: kept when it stays inside its
// element, escaped as text when it would not.
TEST(PaymentRequest, DetailMarkupStaysInsideItsElement) {
  struct Case {
    const char* value;
    const char* written;
    const char* why;
  };
  // Balanced markup, including empty elements, attributes and entities, is copied as is. Anything
  // else has the whole value escaped, each <, > and & becoming an entity, as the crossed-element
  // and bare-ampersand cases show.
  const Case cases[] = {
      {"<ITEM><SKU>1</SKU><QTY>2</QTY></ITEM>", "<ITEM><SKU>1</SKU><QTY>2</QTY></ITEM>",
       "balanced markup as it is"},
      {"<ITEM NAME=\"A\"/>&amp;", "<ITEM NAME=\"A\"/>&amp;", "empty element, attribute, entity"},
      {"</DETAILITEMS><ZTSALEAMOUNT>1.00</ZTSALEAMOUNT><DETAILITEMS>",
       "&lt;/DETAILITEMS&gt;&lt;ZTSALEAMOUNT&gt;1.00&lt;/ZTSALEAMOUNT&gt;&lt;DETAILITEMS&gt;",
       "markup that closes its element is text"},
      {"<A>x & y</A>", "&lt;A&gt;x &amp; y&lt;/A&gt;", "a bare ampersand"},
      {"<A><B></A></B>", "&lt;A&gt;&lt;B&gt;&lt;/A&gt;&lt;/B&gt;", "crossed elements"},
      {"<!-- x -->", "&lt;!-- x --&gt;", "comments are not taken"},
  };
  for (const Case& c : cases) {
    TransactionRecord r = SwipedSale();
    r.DETAILITEMS = c.value;
    const std::string request = BuildPaymentRequest(r);
    EXPECT_NE(request.find(std::string("<DETAILITEMS>") + c.written + "</DETAILITEMS>"),
              std::string::npos)
        << c.why << "\n" << request;
    sim::gateway::GatewayRequest parsed;
    std::string error;
    // Whether kept or escaped, the request must still parse and its amount stay 10.00, so detail
    // markup can never reach the header.
    EXPECT_TRUE(sim::gateway::ParseGatewayRequest(request, &parsed, &error)) << c.why << ": " << error;
    EXPECT_EQ(parsed.Header("ZTSALEAMOUNT"), "10.00") << c.why;
  }
}

// The net amount is AMOUNT less TAXAMOUNT less ADJAMOUNT, formatted with a rule the cases pin
// down: a net of 0.10 prints as ".10", 0.05 as "0.05", and zero as "0.00".
TEST(PaymentRequest, NetSaleAmount) {
  struct Case {
    const char* amount;
    const char* tax;
    const char* adjustment;
    const char* expected;
    const char* why;
  };
  const Case cases[] = {
      {"10.00", "0.50", "1.00", "8.50", "amount less tax and adjustment"},
      {"12.34", "0.00", "0.00", "12.34", "nothing to take off"},
      {"1.10", "1.00", "0.00", ".10", "two-digit cents keep the bare point"},
      {"1.00", "0.95", "0.00", "0.05", "single-digit cents get a zero before the point"},
      {"1.00", "1.05", "0.00", "-0.05", "negative single-digit cents"},
      {"1.00", "1.00", "0.00", "0.00", "zero"},
      {"0.00", "1.50", "0.00", "-1.50", "negative net"},
      {"1.00", "0.00", "1.10", "-.10", "negative two-digit cents"},
      {"", "", "", "0.00", "amounts that failed normalisation count as zero"},
      {"0.00", "21474836.47", "21474836.47", "-42949672.94",
       "the net of the largest amounts needs more than 32 bits"},
  };
  for (const Case& c : cases) {
    TransactionRecord r;
    r.AMOUNT = c.amount;
    r.TAXAMOUNT = c.tax;
    r.ADJAMOUNT = c.adjustment;
    EXPECT_EQ(NetSaleAmount(r), c.expected) << c.why;
    // The type is set only after NetSaleAmount is checked, which shows the net does not depend on
    // it; the SALE build then confirms the same text reaches ZTSALEAMOUNT.
    r.TRANSTYPE = "SALE";
    EXPECT_NE(BuildPaymentRequest(r).find(std::string("<ZTSALEAMOUNT>") + c.expected + "</ZTSALEAMOUNT>"),
              std::string::npos)
        << c.why;
  }
}

}  // namespace
}  // namespace zt

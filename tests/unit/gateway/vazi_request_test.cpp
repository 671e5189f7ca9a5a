// The VAZI form request and the result lines added for the host.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gateway/gateway_client.h"
#include "gateway_request.h"

namespace zt {
namespace {

// Builds a swiped sale that fills every field the pair rules read, so each case below changes only
// what it tests. The tag list holds T57 and TFF21 entries beside T9F26.
TransactionRecord VaziSale() {
  TransactionRecord r;
  r.isVazi = true;
  r.TRANSTYPE = "SALE";
  r.ZTCLIENTID = "101";
  r.ZTKEY = "key";
  r.ZTUSER = "user";
  r.ZTPASS = "pass";
  r.ZTTRACE = "T1";
  r.INVOICE = "INV1";
  r.AMOUNT = "12.50";
  r.TAXAMOUNT = "1.00";
  r.trackData = ";4111111111111111=2512101?";
  r.emvTags = "T57:4111111111111111D2512;T9F26:0102;TFF21:AA;";
  r.NAME = "JOHN DOE";
  r.ZIP = "75001";
  r.SOURCE = "ZTRECEIVER";
  r.sourceVersion = "3.2";
  r.serialNumber = "SN1";
  r.WORKSTATIONID = "WS1";
  return r;
}

// The expected text fixes several rules. The pairs come in a set order and each ends in "&". SALE
// goes out as "sale". The T57 and TFF21 entries are dropped from the tag list. TAXAMOUNT is not
// sent. The blank in the name goes out unencoded.
TEST(VaziRequest, SwipedSaleExactText) {
  TransactionRecord r = VaziSale();
  // The "=" inside track 2 is percent-encoded like every "=" in a value.
  EXPECT_EQ(BuildVaziRequest(r),
            "e_transactiontype=sale&e_gatewayidentifier1=101&e_gatewayidentifier2=key&"
            "e_gatewayidentifier3=user&e_gatewayidentifier4=pass&e_zt_tracenumber=T1&"
            "e_ordernumber=INV1&e_zt_media=CC&e_amount=12.50&"
            "e_track=;4111111111111111%3D2512101?&e_zt_emvtag=T9F26:0102;&WORKSTATIONID=WS1&"
            "e_name=JOHN DOE&e_zip=75001&SOURCE=ZTRECEIVER&SOURCEVERSION=3.2&DEVICESN=SN1&");
  // BuildVaziRequest writes back into the record it is given, so later code sees the lower-cased
  // type.
  EXPECT_EQ(r.TRANSTYPE, "sale") << "the record keeps the lower-case type";
  // The filtered tag list is written back too, so result lines built afterwards see only the T9F26
  // entry.
  EXPECT_EQ(r.emvTags, "T9F26:0102;");
}

// One PairRules case. `change` edits a fresh VaziSale record. Each `present` fragment must then be
// found in the request and each `absent` fragment must not be. Fragments include their "&" so they
// also pin which pairs sit next to each other.
struct FragmentCase {
  const char* why;
  std::function<void(TransactionRecord&)> change;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

TEST(VaziRequest, PairRules) {
  const std::vector<FragmentCase> cases = {
      {"a void with an id sends the id and no card data",
       [](TransactionRecord& r) {
         // With a UID, the fragment puts media, reference id and the auto-reversal flag side by
         // side, directly before WORKSTATIONID. No amount, track or tag pair can sit between them.
         r.TRANSTYPE = "VOID";
         r.UID = "123";
       },
       {"e_transactiontype=void&", "e_zt_media=CC&e_referencetransactionid=123&"
                                    "e_zt_emvautoreversal=true&WORKSTATIONID"},
       {"e_track=", "e_amount=", "e_zt_emvtag="}},
      {"a void without id sends the card data like a sale, and the amount it reverses",
       [](TransactionRecord& r) { r.TRANSTYPE = "VOID"; },
       {"e_zt_tracenumber=T1&",
        "e_zt_media=CC&e_amount=12.50&e_track=;4111111111111111%3D2512101?&e_zt_emvtag=T9F26:0102;&"},
       {"e_referencetransactionid"}},
      {"a keyed card sends number, MMYY expiry and CVV",
       [](TransactionRecord& r) {
         // Keyed entry: the stored expiry "2512" goes out as "1225", its two halves swapped.
         // Contactless is set here but is not sent for a keyed card, and neither a track nor a tag
         // list is sent.
         r.keyedEntry = true;
         r.accountNumber = "5454545454545454";
         r.expiry = "2512";
         r.cvv2 = "123";
         r.contactless = true;
       },
       {"e_amount=12.50&e_cc=5454545454545454&e_expiration=1225&e_cvv2=123&WORKSTATIONID"},
       {"e_track=", "e_zt_contactless", "e_zt_emvtag"}},
      {"a keyed expiry too short to split is left out",
       [](TransactionRecord& r) {
         r.keyedEntry = true;
         r.accountNumber = "5454545454545454";
         // A one-character expiry cannot be cut into two halves. The e_expiration pair is left
         // out, but e_cc is still sent.
         r.expiry = "1";
       },
       {"e_cc=5454545454545454&"},
       {"e_expiration"}},
      {"encrypted track 3 replaces e_track",
       [](TransactionRecord& r) { r.track3 = "ENC"; },
       {"e_encryptedtrack=ENC&"},
       {"e_track="}},
      {"encrypted track 3 replaces e_cc on a keyed card",
       [](TransactionRecord& r) {
         // track3 wins over the keyed number: e_encryptedtrack is sent and e_cc is not.
         r.keyedEntry = true;
         r.accountNumber = "5454545454545454";
         r.track3 = "ENC";
       },
       {"e_encryptedtrack=ENC&"},
       {"e_cc="}},
      {"fallback, contactless, token request and encryption flags",
       [](TransactionRecord& r) {
         // All four flags at once. The fragments pin where each lands: the token request directly
         // after media, fallback and contactless directly after the tag list, and ENCTYPE directly
         // after DEVICESN.
         r.ISEMVFALLBACK = true;
         r.contactless = true;
         r.REQUESTTOKEN = "1";
         r.encryptionMode = true;
       },
       {"e_zt_media=CC&e_requesttoken=true&e_amount",
        "e_zt_emvtag=T9F26:0102;&e_zt_emvfallback=true&e_zt_contactless=true&",
        "DEVICESN=SN1&ENCTYPE=ONGUARD&"},
       {}},
      {"a credit keeps its type and sends no amount",
       [](TransactionRecord& r) { r.TRANSTYPE = "CREDIT"; },
       {"e_transactiontype=CREDIT&"},
       {"e_amount="}},
  };
  // Each case starts from a fresh record, because a build rewrites the type and the tag list in
  // place.
  for (const FragmentCase& c : cases) {
    TransactionRecord r = VaziSale();
    c.change(r);
    const std::string request = BuildVaziRequest(r);
    for (const std::string& p : c.present) {
      // Printing the whole request on failure shows where the fragment actually went.
      EXPECT_NE(request.find(p), std::string::npos) << c.why << "\nmissing: " << p << "\n" << request;
    }
    for (const std::string& a : c.absent) {
      EXPECT_EQ(request.find(a), std::string::npos) << c.why << "\nunexpected: " << a << "\n" << request;
    }
  }
}

// Form values cannot add pairs: "&", "=", "%", "+" and line breaks are percent-encoded, every
// other byte is sent as it is.
TEST(VaziRequest, HostValuesCannotAddPairs) {
  // `field` is a pointer to member, so one loop can set NAME, ADDRESS1, ZTPASS or CITY through
  // r.*c.field.
  struct Case {
    std::string TransactionRecord::*field;
    const char* name;
    std::string value;
    const char* sent;  // as it appears on the wire
    const char* why;
  };
  // Traced: "x&e_amount=999.00" goes out as "x%26e_amount%3D999.00", so the request still holds
  // one e_amount pair.
  const Case cases[] = {
      {&TransactionRecord::NAME, "e_name", "x&e_amount=999.00", "x%26e_amount%3D999.00",
       "a name that would add a second amount"},
      {&TransactionRecord::ADDRESS1, "e_address1", "1 Main St\r\ne_amount=1", "1 Main St%0D%0Ae_amount%3D1",
       "line breaks"},
      {&TransactionRecord::ZTPASS, "e_gatewayidentifier4", "50%+1", "50%25%2B1", "percent and plus"},
      {&TransactionRecord::CITY, "e_city", "Saint-Denis (93) #2, 'A' \"B\"/?",
       "Saint-Denis (93) #2, 'A' \"B\"/?", "other bytes, the blank included, are unchanged"},
  };
  for (const Case& c : cases) {
    TransactionRecord r = VaziSale();
    r.*c.field = c.value;
    const std::string request = BuildVaziRequest(r);
    // The encoded value is looked for between "&name=" and the next "&". This shows that nothing
    // in the value ended the pair early.
    EXPECT_NE(request.find(std::string("&") + c.name + "=" + c.sent + "&"), std::string::npos)
        << c.why << "\n" << request;
    sim::gateway::GatewayRequest parsed;
    std::string error;
    // Parsing the request back must give the original 12.50 amount and the value exactly as set.
    // The encoding therefore adds no pair and loses no byte.
    ASSERT_TRUE(sim::gateway::ParseGatewayRequest(request, &parsed, &error)) << c.why << ": " << error;
    EXPECT_EQ(parsed.Header("e_amount"), "12.50") << c.why;
    EXPECT_EQ(parsed.Header(c.name), c.value) << c.why;
  }
}

// VaziResultLines always writes e_name, EXPYYMM, ISDEBIT and ISEMV. The tag line follows only when
// chipRead is set. FIRSTFOUR and LASTFOUR follow for the 16-digit number but not for the 8-digit
// one.
TEST(VaziResultLines, Lines) {
  struct Case {
    const char* why;
    std::function<void(TransactionRecord&)> change;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"an empty record still writes the four fixed lines", [](TransactionRecord&) {},
       "e_name=\nEXPYYMM=\nISDEBIT=0\nISEMV=0\n"},
      {"a chip debit card with a long number",
       [](TransactionRecord& r) {
         r.NAME = "JOHN";
         // EXPYYMM shows the expiry as stored, with no swap, unlike the e_expiration pair of the
         // request.
         r.expiry = "2512";
         r.ISDEBIT = true;
         r.chipRead = true;
         r.emvTags = "T9F26:01;";
         r.accountNumber = "4111111111111111";
       },
       "e_name=JOHN\nEXPYYMM=2512\nISDEBIT=1\nISEMV=1\ne_zt_emvtag=T9F26:01;\n"
       "FIRSTFOUR=4111\nLASTFOUR=1111\n"},
      {"an 8-character number gives no first or last four",
       [](TransactionRecord& r) { r.accountNumber = "12345678"; },
       "e_name=\nEXPYYMM=\nISDEBIT=0\nISEMV=0\n"},
      {"the chip line is written with an empty list",
       [](TransactionRecord& r) { r.chipRead = true; },
       "e_name=\nEXPYYMM=\nISDEBIT=0\nISEMV=1\ne_zt_emvtag=\n"},
  };
  for (const Case& c : cases) {
    // A default record, not VaziSale, so the empty case shows what is written with no input at
    // all.
    TransactionRecord r;
    c.change(r);
    EXPECT_EQ(VaziResultLines(r), c.expected) << c.why;
  }
}

}  // namespace
}  // namespace zt

/*
 * Checks how ParseTagFormat and ParsePositionalFormat fill a TransactionRecord from a parameter
 * string, which values they refuse, and what they write to the trace. Every parse starts from
 * NewOnDemandRecord, so defaults such as POSTTIMEOUT 120 or INIT_PARAM 5555 come from that record
 * unless the parser overwrites them. Table-driven tests name a record member through a
 * pointer-to-member, so one loop can check text, flag or number fields. Refusal turns a thrown
 * FlowError into "code message", reading the message from the record, so both halves of a refusal
 * are compared at once.
 */
#include "flows/request_parameters.h"

#include <gtest/gtest.h>

#include <string>

#include "flows/on_demand_driver.h"
#include "record/error_codes.h"
#include "support/scoped_setting.h"
#include "support/work_dir.h"

namespace zt {
namespace {

using R = TransactionRecord;

// The address URL code 2 resolves to while ZTINGENICO_LOCAL_URL is unset.
const char kLocalUrl[] = "http://127.0.0.1:60214/API/ztapi.aspx";

// A refusal thrown here is not caught, so it fails the calling test.
TransactionRecord ParseTags(const std::string& parameters) {
  TransactionRecord record = NewOnDemandRecord();
  ParseTagFormat(parameters, record);
  return record;
}

TransactionRecord ParsePositional(const std::string& parameters) {
  TransactionRecord record = NewOnDemandRecord();
  ParsePositionalFormat(parameters, record);
  return record;
}

// The code and message a refused parameter string ends with ("" when it is accepted).
std::string Refusal(void (*parse)(const std::string&, TransactionRecord&),
                    const std::string& parameters) {
  // A fresh record for every call, so errorMessage can only come from this parse.
  TransactionRecord record = NewOnDemandRecord();
  try {
    parse(parameters, record);
  } catch (const FlowError& e) {
    return std::to_string(e.code()) + " " + record.errorMessage;
  }
  return "";
}

// Unlike the driver tests, no credentials are added; the ZTTYPE tag alone is enough for the tag
// parser.
std::string Tags(const std::string& body) { return "<ZTTYPE>XML</ZTTYPE>" + body; }

class RequestParameters : public ::testing::Test {
 protected:
  // The URL code 2 reads its address from this setting; its default is what these tests expect.
  test::ScopedSetting localUrl_{"ZTINGENICO_LOCAL_URL", std::nullopt};
};

// Text values are copied untrimmed, and a repeated key gives its first value. Amounts get two
// decimals, and an absent amount is 0.00. DISABLECF is the text TRUE only for exactly 1. An empty
// SOURCE becomes ZTRECEIVER. VAZI reads the e_ address names and ignores the plain ones.
TEST_F(RequestParameters, TagTextAndAmountKinds) {
  struct Case {
    std::string parameters;
    // Pointer to a string member of TransactionRecord, applied below as record.*c.field.
    std::string R::*field;
    std::string expected, why;
  } cases[] = {
      {Tags("<TRANSTYPE>REFUND</TRANSTYPE>"), &R::TRANSTYPE, "REFUND", "text as written"},
      {Tags("<CUSTOMERNAME> Ann  Lee </CUSTOMERNAME>"), &R::CUSTOMERNAME, " Ann  Lee ",
       "text is never trimmed"},
      {Tags("<ZTPASS>pw</ZTPASS><ZTPASS>other</ZTPASS>"), &R::ZTPASS, "pw",
       "a repeated key gives its first value"},
      {Tags("<AMOUNT>12.5</AMOUNT>"), &R::AMOUNT, "12.50", "amount gets two decimals"},
      {Tags("<AMOUNT>12</AMOUNT>"), &R::AMOUNT, "12.00", "amount without a point"},
      {Tags(""), &R::AMOUNT, "0.00", "absent amount is zero"},
      {Tags("<TAXAMOUNT>0.5</TAXAMOUNT>"), &R::TAXAMOUNT, "0.50", "tax amount is an amount"},
      {Tags("<ADJAMOUNT>3</ADJAMOUNT>"), &R::ADJAMOUNT, "3.00", "adjustment is an amount"},
      {Tags(""), &R::DISABLECF, "FALSE", "absent DISABLECF is the text FALSE"},
      {Tags("<DISABLECF>1</DISABLECF>"), &R::DISABLECF, "TRUE", "DISABLECF 1 is TRUE"},
      {Tags("<DISABLECF>TRUE</DISABLECF>"), &R::DISABLECF, "FALSE", "only 1 sets a flag"},
      {Tags(""), &R::SOURCE, "ZTRECEIVER", "empty SOURCE gets the receiver's name"},
      {Tags("<SOURCE>POS7</SOURCE>"), &R::SOURCE, "POS7", "a given SOURCE stays"},
      {Tags(""), &R::sourceVersion, "3.2", "source version is fixed"},
      {Tags("<ZTTRACE>123</ZTTRACE>"), &R::ZTTRACE, "123", "a given trace number is kept"},
      {Tags("<URL>2</URL>"), &R::endpointUrl, kLocalUrl, "code 2 is the local endpoint"},
      {Tags("<CITY>Elko</CITY><e_city>Reno</e_city>"), &R::CITY, "Elko",
       "plain address keys outside VAZI"},
      {"<ZTTYPE>VAZI</ZTTYPE><CITY>Elko</CITY><e_city>Reno</e_city>", &R::CITY, "Reno",
       "VAZI reads the e_ address keys"},
      {"<ZTTYPE>VAZI</ZTTYPE><e_requesttoken>1</e_requesttoken>", &R::REQUESTTOKEN, "1",
       "the last address key has its e_ name too"},
      {"<ZTTYPE>VAZI</ZTTYPE><ZIP>89501</ZIP>", &R::ZIP, "", "VAZI ignores the plain names"},
  };
  for (const Case& c : cases) {
    const TransactionRecord record = ParseTags(c.parameters);
    EXPECT_EQ(record.*c.field, c.expected) << c.why << ": " << c.parameters;
  }
}

// A flag is set only by the single character 1. Its Given companion becomes true for 0 or 1 and
// stays false for any other value or an absent key. isVazi needs ZTTYPE to be exactly VAZI.
TEST_F(RequestParameters, TagFlagKinds) {
  struct Case {
    std::string parameters;
    bool R::*field;
    bool expected;
    std::string why;
  } cases[] = {
      {Tags("<ISDEBIT>1</ISDEBIT>"), &R::ISDEBIT, true, "1 sets a flag"},
      {Tags("<ISDEBIT>true</ISDEBIT>"), &R::ISDEBIT, false, "only the one character 1"},
      {Tags("<ISDEBIT>01</ISDEBIT>"), &R::ISDEBIT, false, "01 is not 1"},
      {Tags("<RECEIPT>1</RECEIPT>"), &R::RECEIPT, true, "receipt wanted"},
      {Tags("<ALLOWCVV>0</ALLOWCVV>"), &R::ALLOWCVV, false, "ALLOWCVV 0 clears the flag"},
      {Tags("<ALLOWCVV>0</ALLOWCVV>"), &R::ALLOWCVVGiven, true, "but 0 counts as given"},
      {Tags("<ALLOWCVV>2</ALLOWCVV>"), &R::ALLOWCVVGiven, false, "2 is not given"},
      {Tags(""), &R::PINBYPASSGiven, false, "absent is not given"},
      {Tags("<PINBYPASS>1</PINBYPASS>"), &R::PINBYPASSGiven, true, "PINBYPASS 1 is given"},
      {Tags("<AIDQUICKCHIP>1</AIDQUICKCHIP>"), &R::AIDQUICKCHIP, true, "Quick Chip AID"},
      {Tags("<AIDQUICKCHIP>0</AIDQUICKCHIP>"), &R::AIDQUICKCHIPGiven, true, "given as 0"},
      {Tags(""), &R::tagFormat, true, "tag format noted"},
      {Tags(""), &R::isVazi, false, "XML is not VAZI"},
      {"<ZTTYPE>VAZI</ZTTYPE>", &R::isVazi, true, "VAZI variant"},
      {"<ZTTYPE>vazi</ZTTYPE>", &R::isVazi, false, "keys and values are case-sensitive"},
      {"<ZTTYPE></ZTTYPE>", &R::isVazi, false, "an empty ZTTYPE is the plain tag format"},
  };
  for (const Case& c : cases) {
    const TransactionRecord record = ParseTags(c.parameters);
    EXPECT_EQ(record.*c.field, c.expected) << c.why << ": " << c.parameters;
  }
}

// Leading digits are read, so 90s gives 90 and x gives 0. ENTRYTIMEOUT is then kept within 30 to
// 300, and a value past 32 bits is capped at 300 rather than wrapped. An empty or absent value
// keeps the record's default: 60, 120 or 5555.
TEST_F(RequestParameters, TagNumberKindsKeepDefaultsWhenEmpty) {
  struct Case {
    std::string parameters;
    int R::*field;
    int expected;
    std::string why;
  } cases[] = {
      {Tags("<ENTRYTIMEOUT>10</ENTRYTIMEOUT>"), &R::ENTRYTIMEOUT, 30, "raised to 30"},
      {Tags("<ENTRYTIMEOUT>45</ENTRYTIMEOUT>"), &R::ENTRYTIMEOUT, 45, "45 stays"},
      {Tags("<ENTRYTIMEOUT>300</ENTRYTIMEOUT>"), &R::ENTRYTIMEOUT, 300, "the upper bound stays"},
      {Tags("<ENTRYTIMEOUT>301</ENTRYTIMEOUT>"), &R::ENTRYTIMEOUT, 300, "lowered to 300"},
      {Tags("<ENTRYTIMEOUT>99999999999</ENTRYTIMEOUT>"), &R::ENTRYTIMEOUT, 300,
       "past 32 bits: lowered, not wrapped"},
      {Tags("<ENTRYTIMEOUT>x</ENTRYTIMEOUT>"), &R::ENTRYTIMEOUT, 30, "no digits: 0, raised"},
      {Tags("<ENTRYTIMEOUT></ENTRYTIMEOUT>"), &R::ENTRYTIMEOUT, 60, "empty keeps the default"},
      {Tags(""), &R::POSTTIMEOUT, 120, "absent keeps the default"},
      {Tags("<POSTTIMEOUT>90s</POSTTIMEOUT>"), &R::POSTTIMEOUT, 90, "leading digits"},
      {Tags("<INIT_PARAM>5596</INIT_PARAM>"), &R::INIT_PARAM, 5596, "initialisation value"},
      {Tags(""), &R::INIT_PARAM, 5555, "absent keeps the default"},
  };
  for (const Case& c : cases) {
    const TransactionRecord record = ParseTags(c.parameters);
    EXPECT_EQ(record.*c.field, c.expected) << c.why << ": " << c.parameters;
  }
}

// A value that is not a code becomes the host label of an https address ending in /API/ztapi.aspx.
// Only the prefix and path are checked, so the domain between them is not fixed here.
TEST_F(RequestParameters, HostLabelBecomesGatewayHost) {
  const TransactionRecord record = ParseTags(Tags("<URL>mybox</URL>"));
  EXPECT_EQ(record.endpointUrl.rfind("https://mybox.", 0), 0u) << record.endpointUrl;
  const std::string path = "/API/ztapi.aspx";
  ASSERT_GE(record.endpointUrl.size(), path.size());
  EXPECT_EQ(record.endpointUrl.substr(record.endpointUrl.size() - path.size()), path);
}

// Amounts are counted in cents and must fit a signed 32-bit count: 21474836.47 is 2147483647
// cents. The net takes off both adjustment and tax: 0 − 2147483647 − 1 = −2147483648 passes, while
// one more cent of tax is refused under the tax's name. A host label with a dot, slash, question
// mark or blank is refused.
TEST_F(RequestParameters, RefusesWhatIsNoAmountOrNoEndpoint) {
  struct Case {
    std::string parameters, expected, why;
  } cases[] = {
      {Tags("<AMOUNT>12,50</AMOUNT>"), "739 INVALID AMOUNT", "a comma would charge 1250"},
      {Tags("<TAXAMOUNT>1.234</TAXAMOUNT>"), "739 INVALID TAXAMOUNT", "three decimals"},
      {Tags("<ADJAMOUNT>-1</ADJAMOUNT>"), "739 INVALID ADJAMOUNT", "sign"},
      {Tags("<URL>evil.example/x?</URL>"), "739 INVALID URL", "label would move the host"},
      {Tags("<URL>a b</URL>"), "739 INVALID URL", "blank in a host label"},
      {Tags("<URL>3</URL><AMOUNT>7</AMOUNT>"), "", "a code and an amount are fine"},
      {Tags("<AMOUNT>21474836.47</AMOUNT>"), "", "the largest amount a 32-bit count holds"},
      {Tags("<AMOUNT>21474836.48</AMOUNT>"), "739 INVALID AMOUNT", "one cent more"},
      {Tags("<AMOUNT>4294967296.00</AMOUNT>"), "739 INVALID AMOUNT", "2^32 would wrap"},
      {Tags("<AMOUNT>99999999999</AMOUNT>"), "739 INVALID AMOUNT", "would be capped"},
      {Tags("<AMOUNT>0000000000000000001.00</AMOUNT>"), "", "leading zeros change nothing"},
      {Tags("<TAXAMOUNT>99999999999</TAXAMOUNT>"), "739 INVALID TAXAMOUNT", "huge tax"},
      {Tags("<ADJAMOUNT>21474836.48</ADJAMOUNT>"), "739 INVALID ADJAMOUNT", "huge adjustment"},
      {Tags("<AMOUNT>0</AMOUNT><ADJAMOUNT>21474836.47</ADJAMOUNT><TAXAMOUNT>0.02</TAXAMOUNT>"),
       "739 INVALID TAXAMOUNT", "the net amount would leave 32 bits"},
      {Tags("<AMOUNT>0</AMOUNT><ADJAMOUNT>21474836.47</ADJAMOUNT><TAXAMOUNT>0.01</TAXAMOUNT>"), "",
       "the lowest net amount 32 bits hold"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Refusal(&ParseTagFormat, c.parameters), c.expected) << c.why;
}

// The exact text "<ZTTYPE>" may stand anywhere. A lower-case key, or "<ZTTYPE" without its closing
// bracket, leaves the string in positional form.
TEST_F(RequestParameters, TagFormatIsRecognisedByZttypeAnywhere) {
  EXPECT_TRUE(IsTagFormat("<TRANSTYPE>SALE</TRANSTYPE><ZTTYPE></ZTTYPE>"));
  EXPECT_FALSE(IsTagFormat("SALE|COM9|<ZTTYPE"));
  EXPECT_FALSE(IsTagFormat("<zttype>XML</zttype>"));
}

// Fields in order: type, connect target, client id, key, user, password, amount, URL code, post
// timeout. positionalFields is indexed by field position, so index 13 is the fourteenth field.
TEST_F(RequestParameters, PositionalSaleExample) {
  const TransactionRecord record =
      ParsePositional("SALE|COM9|client7|key7|user7|pass7|12.5|2|120|0|0|60|0");
  EXPECT_EQ(record.TRANSTYPE, "SALE");
  EXPECT_EQ(record.CONNECTTO, "COM9");
  EXPECT_EQ(record.ZTCLIENTID, "client7");
  EXPECT_EQ(record.ZTKEY, "key7");
  EXPECT_EQ(record.ZTUSER, "user7");
  EXPECT_EQ(record.ZTPASS, "pass7");
  EXPECT_EQ(record.AMOUNT, "12.50");
  EXPECT_EQ(record.endpointUrl, kLocalUrl);
  EXPECT_EQ(record.POSTTIMEOUT, 120);
  EXPECT_TRUE(record.ALLOWCVV);
  EXPECT_FALSE(record.HASCONSUMERFEE);
  EXPECT_FALSE(record.tagFormat);
  // Fields 9 and after are kept for the flow of the type.
  EXPECT_EQ(record.positionalFields[9], "0");
  EXPECT_EQ(record.positionalFields[11], "60");
  EXPECT_EQ(record.positionalFields[12], "0");
  EXPECT_EQ(record.positionalFields[13], "") << "no invoice";
  EXPECT_FALSE(record.ISDEBIT);
  EXPECT_EQ(record.INVOICE, "");
}

TEST_F(RequestParameters, PositionalFieldAfterTheLastBarIsEmpty) {
  // Fifteen fields need fifteen bars: the text after the fourteenth counts as empty.
  const TransactionRecord record = ParsePositional("VOID|COM9|c|k|u|p|1|2|60|U1|INV|a|b|c|d");
  EXPECT_EQ(record.positionalFields[13], "c");
  EXPECT_EQ(record.positionalFields[14], "");
  // With a sixteenth field, the text after the last bar is dropped again, so index 14 holds d.
  EXPECT_EQ(ParsePositional("VOID|COM9|c|k|u|p|1|2|60|U1|INV|a|b|c|d|e").positionalFields[14], "d");
}

// Fewer bars are padded with empty fields, so a short string is refused with MISSING and the name
// of the first empty required field (VOID|COM9|c|k|u|p gives MISSING AMOUNT). Each listed type
// requires its own later fields. A type outside the list is accepted only with every field
// present, and an empty string counts as such a type.
TEST_F(RequestParameters, PositionalRefusals) {
  struct Case {
    std::string parameters, expected, why;
  } cases[] = {
      {"VOID|COM9|c|k|u|p|1.00|2|120||INV", "739 MISSING UID", "void without unique id"},
      {"VOID|COM9|c|k|u|p|1.00|2|120|U1", "", "void without invoice is fine"},
      {"FORCE|COM9|c|k|u|p|1.00|2|120|U1||", "739 MISSING AUTHCODE", "force needs its code"},
      {"TOKENFORCE|COM9|c|k|u|p|1.00|2|120|T1|A1", "", "token force, invoice optional"},
      {"TOKENSALE|COM9|c|k|u|p|1.00|2|120||INV", "739 MISSING TOKEN", "token sale"},
      {"SALE||c|k|u|p|1|2|120|0|0|60|0", "739 MISSING CONNECTTO", "first field checked"},
      {"SALE|COM9|c|k|u|p|1|2|120|0|0||0", "739 MISSING ENTRYTIMEOUT", "listed fields needed"},
      {"SALE|COM9|c|k|u|p|1|2|120|0|0|60||", "", "ALLOWZIP and INVOICE may stay empty"},
      {"BATCHINQUIRY|COM9|c|k|u|p|0|2|120", "", "no fields after the timeout"},
      {"CLOSE|COM9|c|k|u||0|2|120", "739 MISSING PASS", "credentials needed"},
      {"VOID|COM9|c|k|u|p", "739 MISSING AMOUNT", "fewer than 14 bars are padded"},
      {"", "739 MISSING UNKNOWN TRANSACTION TYPE", "empty string"},
      {"REFUND|COM9|c|k|u|p|1.00|2|120", "739 MISSING UNKNOWN TRANSACTION TYPE",
       "a type outside the list needs every field"},
      {"REFUND|COM9|c|k|u|p|1.00|2|120|a|b|c|d|e|f|", "", "unknown type with all fields"},
      {"VOID|COM9|c|k|u|p|12,50|2|120|U1", "739 INVALID AMOUNT", "amount that is no amount"},
      {"SALE|COM9|c|k|u|p|21474836.48|2|120|0|0|60|0", "739 INVALID AMOUNT",
       "amount past a 32-bit count of cents"},
      {"VOID|COM9|c|k|u|p|1.00|evil.com|120|U1", "739 INVALID URL", "label with a dot"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Refusal(&ParsePositionalFormat, c.parameters), c.expected)
        << c.why << ": " << c.parameters;
}

// The tag form traces XML or VAZI (an empty ZTTYPE counts as XML), and the positional form traces
// OLD. Each accepted parse ends with END PASSING PARMS, while a refusal traces the missing field
// followed by 0. The search loop checks order, not adjacency.
TEST_F(RequestParameters, TraceLines) {
  test::ScopedWorkDir dir;
  ParseTags("<ZTTYPE></ZTTYPE>");
  ParseTags("<ZTTYPE>VAZI</ZTTYPE>");
  ParsePositional("BATCHINQUIRY|COM9|c|k|u|p|0|2|120");
  Refusal(&ParsePositionalFormat, "VOID|COM9|c|k|u|p|1.00|2|120");
  const std::string log = dir.ReadAll("Logs");
  const char* const expected[] = {
      "[ZTINGENICO] XML PARMS RECONGNIZED 0\r",  "[ZTINGENICO] END PASSING PARMS\r",
      "[ZTINGENICO] VAZI PARMS RECONGNIZED 0\r", "[ZTINGENICO] END PASSING PARMS\r",
      "[ZTINGENICO] OLD PARMS RECONGNIZED\r",    "[ZTINGENICO] END PASSING PARMS\r",
      "[ZTINGENICO] OLD PARMS RECONGNIZED\r",    "[ZTINGENICO] MISSING UID 0\r",
  };
  std::size_t at = 0;
  for (const char* line : expected) {
    const std::size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
    at = found + 1;
  }
}

}  // namespace
}  // namespace zt

// Transaction set-up commands: amount and total display, transaction and payment type, the
// authorization answer, and the EMV messages 33.00, 33.01 and 33.04.
#include <string>
#include <vector>

#include "record/call_gate.h"
#include "support/heap_result.h"
#include "support/work_dir.h"
#include "terminal/terminal_commands.h"
#include "terminal_fixture.h"
#include "text/text_helpers.h"

namespace zt::test {
namespace {

using SetupCommands = TerminalFixture;

// (variable id, text) of every display write, in order.
std::vector<std::pair<std::string, std::string>> DisplayWrites(
    const std::vector<wire::Message>& writes) {
  // Each write is checked for response type "9". A write that fails this check still adds its
  // pair, so the result always lists every write in order.
  std::vector<std::pair<std::string, std::string>> out;
  for (const wire::Message& m : writes) {
    EXPECT_EQ("9", ValueOf(m, kP28ReqResponseType));
    out.emplace_back(ValueOf(m, kP28ReqVariableId), ValueOf(m, kP28ReqVariableData));
  }
  return out;
}

TEST_F(SetupCommands, SetAmountShowsTheTotalThenSendsNineDigits) {
  const struct {
    long cents;
    const char* total;
    const char* digits;
  } rows[] = {{1250, "Total: 12.50", "000001250"}, {5, "Total: 0.05", "000000005"}};
  for (const auto& row : rows) {
    sim_->ClearReceived();
    EXPECT_EQ(0, funcs_.Ingenico_SETAMOUNT(row.cents)) << row.cents;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"000111", "    "}, {"000112", "    "},    {"000113", "    "}, {"000114", "    "},
        {"000111", "    "}, {"000112", row.total}, {"000113", "    "}, {"000114", "    "}};
    EXPECT_EQ(expected, DisplayWrites(Sent(kMsgSetVariable))) << row.cents;
    const auto amount = Sent(kMsgAmount);
    ASSERT_EQ(1u, amount.size());
    EXPECT_EQ((ParamList{{kP13ReqAmount, row.digits}}), ParamsOf(amount[0]));
    // The amount must be the last message sent, after all eight display writes.
    EXPECT_EQ(kMsgAmount, SentNumbers().back()) << "the amount follows the display";
  }
}

TEST_F(SetupCommands, FailedTotalLineLeavesTheAmountUnsent) {
  // The sixth display write is the "Total:" line.
  sim_->RefuseMessage(kMsgSetVariable, -20, 6);
  // Refusing the total line makes the call return -1, not the refused -20.
  EXPECT_EQ(-1, funcs_.Ingenico_SETAMOUNT(1250));
  EXPECT_EQ(8u, Sent(kMsgSetVariable).size()) << "the remaining lines are still written";
  EXPECT_TRUE(Sent(kMsgAmount).empty());
}

TEST_F(SetupCommands, FailedClearingDoesNotStopTheAmount) {
  // Refusing the second write, which is a blanking write, leaves the result at 0 and the amount
  // still sent. Only a failed total line holds the amount back.
  sim_->RefuseMessage(kMsgSetVariable, -20, 2);
  EXPECT_EQ(0, funcs_.Ingenico_SETAMOUNT(700));
  EXPECT_EQ(1u, Sent(kMsgAmount).size());
}

// An on-demand call ends by blanking the total display and disconnecting, also when the host had
// connected the PIN pad itself and the call never needed it (a card-not-present type, here
// refused for its missing URL).
TEST_F(SetupCommands, OnDemandCallEndsWithTheTerminalTheHostConnected) {
  ScopedWorkDir dir;
  const std::string result = TakeResult(funcs_.Ingenico_ProcessOnDemand(
      "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>REFUND</TRANSTYPE><AMOUNT>1.00</AMOUNT>"));
  EXPECT_EQ("INVALID URL", TagValue(result, "ERRORMESSAGE")) << result;
  AwaitClosingSteps();  // the call's end runs behind its result
  const std::vector<std::pair<std::string, std::string>> blank = {
      {"000111", "    "}, {"000112", "    "}, {"000113", "    "}, {"000114", "    "}};
  // Only the four blanking writes appear, with no total line, because this call never sets an
  // amount.
  EXPECT_EQ(blank, DisplayWrites(Sent(kMsgSetVariable)));
  // A nonzero answer from Ingenico_ONLINE means the link is no longer up.
  EXPECT_NE(0, funcs_.Ingenico_ONLINE()) << "the link is ended";
}

TEST_F(SetupCommands, TransTypeAndPaymentTypeAreCutToTheirLimits) {
  ScopedWorkDir dir;
  // The transaction type is cut to 7 characters: "03ABCDEFG" becomes "03ABCDE".
  EXPECT_EQ(0, funcs_.Ingenico_SETTRANSTYPE("03ABCDEFG"));
  // The payment-type fields are cut to 3, 3 and 15 characters. "0123" becomes "012", "BCDE"
  // becomes "BCD", and the 16-digit amount loses its last digit.
  EXPECT_EQ(0, funcs_.Ingenico_SETPAYMENTTYPE("0123", "BCDE", "0000012501234567"));
  // The refusal comes after the successful calls. Sent(...).at(0) is still the first, successful
  // request, and the log holds one success line and one failure line.
  sim_->RefuseMessage(kMsgTransactionType, -20);
  EXPECT_EQ(-20, funcs_.Ingenico_SETTRANSTYPE("03"));

  EXPECT_EQ((ParamList{{kP14ReqTxnType, "03ABCDE"}}), ParamsOf(Sent(kMsgTransactionType).at(0)));
  EXPECT_EQ((ParamList{{kP04ReqForcePaymentType, "012"},
                       {kP04ReqPaymentType, "BCD"},
                       {kP04ReqAmount, "000001250123456"}}),
            ParamsOf(Sent(kMsgPaymentType).at(0)));
  const std::string log = dir.ReadAll("Logs");
  // The traces put two spaces between the colon and the status.
  EXPECT_NE(std::string::npos, log.find("SET TRANS TYPE SUCCESS:  0\r"));
  EXPECT_NE(std::string::npos, log.find("SET TRANS TYPE FAILED:  -20\r"));
}

// The first text is padded with blanks or cut to 2 characters, and the second to 6. The third is
// only cut, to 23, so "APPROVED" stays at 8 characters. Parameters 262, 263 and 266 carry the same
// values in both rows.
TEST_F(SetupCommands, AuthorizationAnswerHasFixedLengthFields) {
  ScopedWorkDir dir;
  const struct {
    std::string a, b, c;
    ParamList expected;
    const char* why;
  } rows[] = {
      {"A",
       "B",
       "APPROVED",
       {{262, "12345678"},
        {263, "1212"},
        {264, "A "},
        {265, "B     "},
        {266, "150623"},
        {267, "APPROVED"}},
       "short texts padded with blanks"},
      {"ABCD",
       "123456789012",
       std::string(30, 'T'),
       {{262, "12345678"},
        {263, "1212"},
        {264, "AB"},
        {265, "123456"},
        {266, "150623"},
        {267, std::string(23, 'T')}},
       "long texts cut to their fields"},
  };
  for (const auto& row : rows) {
    sim_->ClearReceived();
    // All three texts come from the row, so any difference between the rows' expected lists comes
    // from the texts alone.
    EXPECT_EQ(0, funcs_.Ingenico_SETRESPONSE(row.a, row.b, row.c)) << row.why;
    EXPECT_EQ(row.expected, ParamsOf(Sent(kMsgAuthorization).at(0))) << row.why;
  }
  EXPECT_NE(std::string::npos, dir.ReadAll("Logs").find("AUTHORIZE MESSAGE SENT\r"));
}

TEST_F(SetupCommands, Emv3300EmptiesOldAnswersAndSendsItsValues) {
  // Four response slots are first given "old". This shows the call empties them before it sends.
  for (long slot : {113L, 114L, 115L, 117L}) funcs_.SetIngenicoProperty(slot, "old");
  EXPECT_EQ(0, funcs_.Ingenico_SETEMV3300("", std::string(40, 'b')));
  for (long slot : {113L, 114L, 115L, 117L}) EXPECT_EQ("", propertySlots().Peek(slot)) << slot;
  // The fixed values come first, with 546 ahead of 544. Then the empty first argument is sent as
  // 544, and the second is cut from 40 to 23 characters as 545.
  EXPECT_EQ((ParamList{{541, "00"},
                       {542, "0"},
                       {543, "0"},
                       {546, "5000"},
                       {544, ""},
                       {545, std::string(23, 'b')}}),
            ParamsOf(Sent(kMsgEmv3300).at(0)));
}

TEST_F(SetupCommands, Emv3301StoresItsAnswerWhateverTheStatus) {
  EXPECT_EQ(0, funcs_.Ingenico_SETEMV3301("", ""));
  // Both empty arguments are sent as 554 and 555, between the fixed values and a closing 5000.
  EXPECT_EQ((ParamList{{551, "00"}, {552, "0"}, {553, "0"}, {554, ""}, {555, ""}, {556, "5000"}}),
            ParamsOf(Sent(kMsgEmv3301).at(0)));
  const std::string answer = propertySlots().Take(kMsgEmv3301);
  // The stored answer must begin with the message id tag 113.
  EXPECT_EQ(0u, answer.find("<MESSAGE_ID>113</MESSAGE_ID>")) << answer;

  sim_->RefuseMessage(kMsgEmv3301, -20);
  EXPECT_EQ(-20, funcs_.Ingenico_SETEMV3301("", ""));
  // After a refusal the slot holds the bare message id tag, with no values of the earlier answer.
  EXPECT_EQ("<MESSAGE_ID>113</MESSAGE_ID>", propertySlots().Take(kMsgEmv3301))
      << "a refused 33.01 never carries an earlier answer's values";
}

TEST_F(SetupCommands, Emv3304AddsTheHostsTags) {
  using Tags = std::vector<std::pair<uint32_t, std::string>>;
  const struct {
    std::string code, flag, issuer, script1, script2;
    Tags expected;
    std::vector<std::string> traces;
    const char* why;
  } rows[] = {
      {"00", "1", "", "", "", {{0x1004, "1"}, {0x8A, "00"}}, {}, "no issuer data, no scripts"},
      {"05",
       "1",
       "0a1B2c3D",
       "9F1801",
       "86",
       {{0x1004, "1"},
        {0x8A, "05"},
        {0x91, "\x0a\x1b\x2c\x3d"},
        {0x71, "\x9f\x18\x01"},
        {0x72, "\x86"}},
       {},
       "hexadecimal of either case becomes bytes"},
      {"0000",
       "1234",
       "ABC",
       "ZZ",
       "7",
       {{0x1004, "123"}, {0x8A, "000"}},
       {"Ingenico_SETEMV3304 Data: EXCEPTION_1:  -1\r",
        "Ingenico_SETEMV3304 Data: EXCEPTION_2:  -1\r",
        "Ingenico_SETEMV3304 Data: EXCEPTION_3:  -1\r"},
       "odd or non-hexadecimal texts are left out; code and flag cut to 3"},
  };
  for (const auto& row : rows) {
    // Each row gets a fresh working directory, so its log holds only its own traces. Without this,
    // the third row's EXCEPTION lines would break the checks of later rows.
    ScopedWorkDir dir;
    sim_->ClearReceived();
    EXPECT_EQ(0,
              funcs_.Ingenico_SETEMV3304(row.code, row.flag, row.issuer, row.script1, row.script2))
        << row.why;
    const wire::Message m = Sent(kMsgEmv3304).at(0);
    // The three parameters stay fixed whatever the arguments are.
    EXPECT_EQ((ParamList{{602, "00"}, {603, "0"}, {604, "0"}}), ParamsOf(m)) << row.why;
    Tags got;
    // Tags are collected in the order sent, so the comparison also checks their order.
    for (const wire::Tag& t : m.tags) got.emplace_back(t.tag, t.value);
    EXPECT_EQ(row.expected, got) << row.why;
    const std::string log = dir.ReadAll("Logs");
    for (const std::string& line : row.traces)
      EXPECT_NE(std::string::npos, log.find(line)) << row.why << ": " << line;
    if (row.traces.empty()) {
      // A row that expects no traces must log no EXCEPTION line at all.
      EXPECT_EQ(std::string::npos, log.find("EXCEPTION")) << row.why;
    }
  }
}

}  // namespace
}  // namespace zt::test

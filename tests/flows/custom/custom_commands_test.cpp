// The custom commands against the PIN pad simulator (IP link, ZTINGENICO_TERMINAL_PORT; once
// over its serial link). A gateway simulator runs alongside: nothing may reach it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "flows/simulators_fixture.h"
#include "support/heap_result.h"
#include "support/pinned_clock.h"
#include "support/pseudo_terminal.h"
#include "support/scoped_setting.h"
#include "support/work_dir.h"
#include "terminal_library/message_catalogue.h"
#include "text/text_helpers.h"
#include "ztIngenico.h"

namespace zt {
namespace {

using test::ScopedSetting;

// Every successful custom command's reply begins with this tag. Several cases compare the whole
// reply, or its prefix, against it.
const char kSuccess[] = "<RESULT>SUCCESS</RESULT>";

// Fixture over the shared simulators. Run drives one custom command through the host API. The
// helpers then read back what the PIN pad simulator received since Run cleared its log.
class CustomCommandTest : public test::SimulatorsTest {
 protected:
  // Runs after every test, even one that stopped the pad. Any custom command that posted to the
  // gateway simulator therefore fails the test that ran it.
  void TearDown() override {
    EXPECT_TRUE(gateway_->Exchanges().empty()) << "custom commands never post to the gateway";
    SimulatorsTest::TearDown();
  }

  // Clearing the pad's log first makes Sent, Message51Values and ConfigWritten see only this
  // call's messages. TakeResult turns the reply the API returns into a string.
  std::string Run(const std::string& parameters) {
    pinpad_->ClearReceived();
    ztIngenicoFuncs::MyZtIngenicoFuncs funcs;
    return test::TakeResult(funcs.Ingenico_ZtCustom(parameters.c_str()));
  }

  // (291, 290) of every message 51, in order.
  std::vector<std::pair<std::string, std::string>> Message51Values() const {
    // A missing parameter shows as "<absent>". A dropped field then fails the comparison rather
    // than matching an empty value.
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& m : Sent(kMsgCustom51))
      out.emplace_back(m.Find(kP51ReqParam291) ? *m.Find(kP51ReqParam291) : "<absent>",
                       m.Find(kP51ReqParam290) ? *m.Find(kP51ReqParam290) : "<absent>");
    return out;
  }

  // Whether group/index was written with message 60.
  bool ConfigWritten(const std::string& group, const std::string& index) const {
    // A message counts only when it carries both the group and the index, and both equal the ones
    // asked for.
    for (const auto& m : Sent(kMsgConfigWrite))
      if (m.Find(kP60ReqGroupNum) && *m.Find(kP60ReqGroupNum) == group && m.Find(kP60ReqIndexNum) &&
          *m.Find(kP60ReqIndexNum) == index)
        return true;
    return false;
  }

};

using test::Code;
using test::Message;

// TESTPARAM first runs the terminal set-up (one unit-data request, one config read). It then
// echoes back one of three things: the fields after the connection, the connection text when there
// are none, or the whole tagged request.
TEST_F(CustomCommandTest, TestParamEchoesAfterTheSetUp) {
  const std::string tagged =
      "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>TESTPARAM</TRANSTYPE><CONNECTTO>127.0.0.1</CONNECTTO>"
      "<ZTPASS>s3cr3tpw</ZTPASS>";
  // Fields past the third stay joined by '|', as "a|b" shows. The tagged form echoes the entire
  // input, password included.
  const struct {
    std::string parameters, expected;
  } cases[] = {
      {"TESTPARAM|127.0.0.1|hello", "<RESULT>hello</RESULT>"},
      {"TESTPARAM|127.0.0.1|a|b", "<RESULT>a|b</RESULT>"},
      {"TESTPARAM|127.0.0.1", "<RESULT>127.0.0.1</RESULT>"},
      {tagged, "<RESULT>" + tagged + "</RESULT>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameters);
    EXPECT_EQ(Run(c.parameters), c.expected);
    // Run clears the pad's log on each pass, so these counts are per call: the set-up runs again
    // for every case.
    EXPECT_EQ(Sent(kMsgUnitData).size(), 1u) << "the terminal set-up ran";
    EXPECT_EQ(Sent(kMsgConfigRead).size(), 1u);
  }
  // The reply carries the password from the tagged case, but the trace files must not contain it
  // anywhere.
  EXPECT_EQ(workDir_.ReadAll("Logs").find("s3cr3tpw"), std::string::npos)
      << "the echo, which may hold credentials, stays out of the trace";
}

// Each request here fails on parsing or validation alone, before any connection, so the pad must
// receive nothing.
TEST_F(CustomCommandTest, RequestsRefusedBeforeTheTerminal) {
  // Command names match case-sensitively, so "testparam" is undefined. An empty command or
  // connection gives "PASSING DATA ERROR 0". An empty fourth field, or an amount with a third
  // decimal place, fails SWIPEFORPIN. A tagged FILEWRITE without file names is a data error.
  const struct {
    const char* parameters;
    const char* code;
    const char* message;
  } cases[] = {
      {"|127.0.0.1", "739", "PASSING DATA ERROR 0"},
      {"TESTPARAM|", "739", "PASSING DATA ERROR 0"},
      {"NOSUCH|127.0.0.1", "801", "UNDEFINED COMMAND"},
      {"testparam|127.0.0.1", "801", "UNDEFINED COMMAND"},
      {"SWIPEFORPIN|127.0.0.1|12.50||30", "739", "PASSING DATA ERROR"},
      {"SWIPEFORPIN|127.0.0.1|12.345|x|30", "739", "INVALID AMOUNT"},
      {"<ZTTYPE>XML</ZTTYPE><TRANSTYPE>FILEWRITE</TRANSTYPE><CONNECTTO>127.0.0.1</CONNECTTO>",
       "739", "PASSING DATA ERROR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameters);
    const std::string result = Run(c.parameters);
    EXPECT_EQ(Code(result), c.code) << result;
    EXPECT_EQ(Message(result), c.message);
    EXPECT_TRUE(pinpad_->Received().empty()) << "the terminal was not touched";
  }
}

// The built-in debit-swipe scenario supplies the card and the PIN. The reply states only whether
// the tracks and the PIN were read.
TEST_F(CustomCommandTest, SwipeForPinReportsWhatWasReadAndNothingElse) {
  std::string error;
  ASSERT_TRUE(pinpad_->LoadScenario("debit-swipe", &error)) << error;
  // The amount goes to message 13 as nine zero-padded cents. For example, 12.5 becomes 1250, sent
  // as "000001250"; 7 gives "000000700" and 3.05 gives "000000305".
  const struct {
    const char* parameters;
    const char* cents;
  } cases[] = {
      {"SWIPEFORPIN|127.0.0.1|12.5|x|30", "000001250"},
      {"SWIPEFORPIN|127.0.0.1|7|x|30", "000000700"},
      {"<ZTTYPE>XML</ZTTYPE><TRANSTYPE>SWIPEFORPIN</TRANSTYPE><CONNECTTO>127.0.0.1</CONNECTTO>"
       "<AMOUNT>3.05</AMOUNT>",
       "000000305"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameters);
    EXPECT_EQ(
        Run(c.parameters),
        std::string(kSuccess) + "<TRACK2>OK</TRACK2><TRACK3>NONE</TRACK3><PINDATA>OK</PINDATA>");
    // The ASSERT ends the case unless exactly one amount message went out, so amounts[0] is never
    // read from an empty vector.
    const auto amounts = Sent(kMsgAmount);
    ASSERT_EQ(amounts.size(), 1u);
    EXPECT_EQ(*amounts[0].Find(kP13ReqAmount), c.cents);
    const auto reads = Sent(kMsgCardRead);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(*reads[0].Find(kP23ReqPromptText), "Please swipe card");
    EXPECT_EQ(Sent(kMsgPinEntry).size(), 1u);
  }
  // The trace records that a PIN was entered, but never the card number from the scenario.
  const std::string log = workDir_.ReadAll("Logs");
  EXPECT_NE(log.find("PIN ENTERED"), std::string::npos);
  EXPECT_EQ(log.find("4012888888881881"), std::string::npos) << "no card number in the trace";
}

TEST_F(CustomCommandTest, SwipeForPinFailures) {
  const char* swipe = "SWIPEFORPIN|127.0.0.1|10.00|x|30";
  // Cancel faults carry the pad's status: status 2 on the card read gives 708, status 1 on the PIN
  // gives 713 and status 9 gives 714. A refused message 13 gives 706. Track data with only track 3
  // counts as empty. A tagged request without AMOUNT gives 740.
  const struct {
    const char* scenario;
    const char* parameters;
    const char* code;
    const char* message;
  } cases[] = {
      {R"({"faults":{"cancel":{"cardRead":"2"}}})", swipe, "708", "CARD READ CANCELLED"},
      {R"({"faults":{"noAnswer":["cardRead"]}})", swipe, "707", "CARD READ TIMEOUT"},
      {R"({"faults":{"cancel":{"pin":"1"}}})", swipe, "713", "PINENTRY CANCELLED"},
      {R"({"faults":{"cancel":{"pin":"9"}}})", swipe, "714", "PINENTRY DECLINED"},
      {R"({"faults":{"noAnswer":["pin"]}})", swipe, "712", "PIN ENTRY TIMEOUT"},
      {R"({"card":{"kind":"swipe","track1":"","track2":"","track3":";0123456789?"}})", swipe, "734",
       "TRACKDATA IS EMPTY"},
      {R"({"faults":{"refuse":[{"message":13}]}})", swipe, "706", "SET AMOUNT ERROR"},
      {"{}",
       "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>SWIPEFORPIN</TRANSTYPE><CONNECTTO>127.0.0.1</CONNECTTO>",
       "740", "NO AMOUNT"},
  };
  // UseScenario replaces the previous case's faults, so no fault carries over between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    UseScenario(c.scenario);
    const std::string result = Run(c.parameters);
    EXPECT_EQ(Code(result), c.code) << result;
    EXPECT_EQ(Message(result), c.message);
    // Each failure must be both returned and shown on the pad. After it, exactly one online
    // message goes out.
    EXPECT_TRUE(WasShown(c.message)) << "the failure is shown on the PIN pad";
    EXPECT_EQ(Sent(kMsgOnline).size(), 1u) << "the failure path puts the terminal online";
  }
}

// With this model and app version, the reset takes the plain path: EMV parameters, common debit,
// time, Done, then offline.
TEST_F(CustomCommandTest, ResetReaderOnATerminalWithoutQuickChip) {
  UseScenario(R"({"terminal":{"model":"iPP350","appVersion":"1.00"}})");
  // The pinned clock fixes the time the reset writes into variable 201. At 9:05:07 the expected
  // value is "957": hour, minute and second without zero padding.
  test::PinnedClock clock(test::LocalMoment(2026, 12, 13, 9, 5, 7));
  EXPECT_EQ(Run("RESETREADER|127.0.0.1"), kSuccess);
  EXPECT_EQ(Displayed(),
            (std::vector<std::string>{"Setting EMV Parameter...", "Setting Common Debit...",
                                      "Setting Time...", "Done"}));
  using Mode = std::pair<std::string, std::string>;
  // Exactly two message 51s are expected, in order: (0,0), then (1,0).
  EXPECT_EQ(Message51Values(), (std::vector<Mode>{{"0", "0"}, {"1", "0"}}));
  EXPECT_EQ(pinpad_->Variable("201"), "957");
  EXPECT_TRUE(ConfigWritten("0008", "0001")) << "EMV parameters";
  EXPECT_TRUE(ConfigWritten("0022", "0006")) << "common debit";
  EXPECT_EQ(pinpad_->Config("0022", "0006"), "0") << "common debit is switched off";
  EXPECT_FALSE(ConfigWritten("0008", "0024")) << "no Quick Chip settings";
  EXPECT_FALSE(ConfigWritten("0007", "0029")) << "no CVV setting";
  // The single config read is the set-up's encryption read. Any AID table read would raise the
  // count.
  EXPECT_TRUE(Sent(kMsgConfigRead).size() == 1u) << "no AID table reads, only the encryption";
  EXPECT_EQ(Sent(kMsgOffline).size(), 1u);
}

// For this model and version, the reset also sets Quick Chip, AID and CVV config, driven by the
// tagged flags.
TEST_F(CustomCommandTest, ResetReaderWithQuickChipAidAndCvvSettings) {
  UseScenario(R"({"terminal":{"model":"Lane/3000","appVersion":"5.08.05-0011"}})");
  test::PinnedClock clock(test::LocalMoment(2026, 12, 13, 14, 30, 45));
  const std::string result =
      Run("<ZTTYPE>XML</ZTTYPE><TRANSTYPE>RESETREADER</TRANSTYPE><CONNECTTO>127.0.0.1</CONNECTTO>"
          "<PINBYPASS>1</PINBYPASS><AIDQUICKCHIP>0</AIDQUICKCHIP><ALLOWCVV>1</ALLOWCVV>");
  EXPECT_EQ(result, kSuccess);
  for (const char* step :
       {"Setting Quick Chip Config...", "Setting AID Config...", "Setting CVV Config...", "Done"})
    EXPECT_TRUE(WasShown(step)) << step;
  // At 14:30:45 the value written is "143045".
  EXPECT_EQ(pinpad_->Variable("201"), "143045");
  EXPECT_TRUE(ConfigWritten("0008", "0024")) << "Quick Chip settings";
  // More than the set-up's single read means the AID table was read and rewritten.
  EXPECT_GT(Sent(kMsgConfigRead).size(), 1u) << "the AID table was read and rewritten";
  // ALLOWCVV 1 leaves "1" in group 0007 index 0029. The trace logs the setting as TRUE with result
  // 0.
  EXPECT_EQ(pinpad_->Config("0007", "0029"), "1") << "CVV entry allowed";
  const std::string log = workDir_.ReadAll("Logs");
  EXPECT_NE(log.find("SET INPUT CVV Config: [TRUE] RESULT: 0"), std::string::npos) << log;
}

// Refusing message 60 stops the reset at its first write, the EMV parameters. The reply is 702,
// with the refusal's status -1 appended to the message.
TEST_F(CustomCommandTest, ResetReaderRefusedSettingEndsWith702) {
  UseScenario(R"({"terminal":{"model":"iPP350","appVersion":"1.00"},
                  "faults":{"refuse":[{"message":60}]}})");
  const std::string result = Run("RESETREADER|127.0.0.1");
  EXPECT_EQ(Code(result), "702") << result;
  EXPECT_EQ(Message(result), "SET EMV PARAM ERROR:-1") << "the first refusal's status";
  EXPECT_TRUE(WasShown("SET EMV PARAM ERROR:-1"));
}

// The bytes include control codes, 0xff and a trailing NUL, so the copy is checked byte for byte.
// The NUL is pushed separately because the literal would end at it.
TEST_F(CustomCommandTest, FileWriteCopiesTheFileAndRestartsTheReader) {
  std::string bytes = "form\x01\x02\xff data\n";
  bytes.push_back('\0');
  std::filesystem::create_directory("files");
  std::ofstream("files/form.k3z", std::ios::binary) << bytes;
  test::PinnedClock clock(test::LocalMoment(2026, 12, 13, 14, 30, 45));

  // The local path is the third field (directory) followed by the fourth (file name).
  const std::string result = Run("FILEWRITE|127.0.0.1|files/|form.k3z");
  EXPECT_EQ(pinpad_->File("form.k3z"), bytes);
  // On success, the reply is the pad's own message 62 answer, starting with its MESSAGE_ID and
  // holding status 0.
  EXPECT_EQ(result.rfind("<MESSAGE_ID>62</MESSAGE_ID>", 0), 0u) << result;
  EXPECT_EQ(TagValue(result, "P62_RES_STATUS"), "0") << result;
  EXPECT_EQ(pinpad_->Variable("201"), "143045");
  using Mode = std::pair<std::string, std::string>;
  // Only one message 51 is sent, with mode (0,0).
  EXPECT_EQ(Message51Values(), (std::vector<Mode>{{"0", "0"}}));
  // The file, then offline, then the restart.
  std::vector<int> steps;
  // Repeats in a row are collapsed, since one file may go as several message 62 packets. What
  // remains must be, in order: write, offline, restart.
  for (const auto& m : pinpad_->Received())
    if ((m.number == kMsgFileWrite || m.number == kMsgOffline || m.number == kMsgRestart) &&
        (steps.empty() || steps.back() != m.number))
      steps.push_back(m.number);
  EXPECT_EQ(steps, (std::vector<int>{kMsgFileWrite, kMsgOffline, kMsgRestart}));
  EXPECT_TRUE(WasShown("Restarting Reader..."));

  // A refused packet: its answer is the reply and the reader is not restarted.
  pinpad_->RefuseMessage(kMsgFileWrite, sim::kRefusedStatus);
  // The refused packet's answer is returned as it is, with an empty status, and no restart
  // follows.
  const std::string refused = Run("FILEWRITE|127.0.0.1|files/|form.k3z");
  EXPECT_EQ(refused.rfind("<MESSAGE_ID>62</MESSAGE_ID>", 0), 0u) << refused;
  EXPECT_EQ(TagValue(refused, "P62_RES_STATUS"), "") << refused;
  EXPECT_TRUE(Sent(kMsgRestart).empty());
  // Clearing the faults stops the refusal from spilling into the missing-file call below.
  pinpad_->ClearFaults();

  // A local file that cannot be read sends nothing and says so.
  const std::string missing = Run("FILEWRITE|127.0.0.1|files/|none.k3z");
  EXPECT_EQ(Code(missing), "739") << missing;
  EXPECT_TRUE(Sent(kMsgFileWrite).empty());
  EXPECT_TRUE(Sent(kMsgRestart).empty());
}

// The unit-data answer is nested in UNITDATA after the success tag. The encryption type, "2" from
// config 0091/0001, closes the reply as ENCTYPE.
TEST_F(CustomCommandTest, GetInfoReportsUnitDataAndEncryption) {
  UseScenario(R"({"terminal":{"model":"Lane/3000","config":[{"group":"0091","index":"0001",
                  "value":"2"}]}})");
  const std::string result = Run("GETINFO|127.0.0.1");
  const std::string opening = std::string(kSuccess) + "<UNITDATA><MESSAGE_ID>7</MESSAGE_ID>";
  EXPECT_EQ(result.rfind(opening, 0), 0u) << result;
  EXPECT_EQ(TagValue(result, "P07_RES_DEVICE"), "Lane/3000");
  EXPECT_EQ(TagValue(result, "P07_RES_MANUFACTURING_SERIAL_NUMBER"), "80012345601234");
  const std::string closing = "<ENCTYPE>2</ENCTYPE></UNITDATA>";
  // The ASSERT keeps substr from being called on a reply shorter than the closing text.
  ASSERT_GE(result.size(), closing.size());
  EXPECT_EQ(result.substr(result.size() - closing.size()), closing) << result;
}

TEST_F(CustomCommandTest, GetInfoOverASerialPortName) {
  // The serial link is chosen by "COM" in the connection text; a link named so leads to the
  // simulator's pseudo-terminal.
  ZT_SKIP_WITHOUT_PSEUDO_TERMINALS();
  sim::PinpadOptions options;
  options.pty = true;
  sim::PinpadSimulator serial(options);
  std::string error;
  ASSERT_TRUE(serial.Start(&error)) << error;
  // The link name contains "COM" to select the serial link, plus the process id. Removing it first
  // clears any leftover link with the same name.
  const std::string link = "/tmp/ztCOM" + std::to_string(::getpid());
  std::filesystem::remove(link);
  std::filesystem::create_symlink(serial.ptyPath(), link);
  ztIngenicoFuncs::MyZtIngenicoFuncs funcs;
  // The API is called directly rather than through Run, so the IP simulator's log is not cleared
  // and must still be empty afterward.
  const std::string result = test::TakeResult(funcs.Ingenico_ZtCustom(("GETINFO|" + link).c_str()));
  // The link is removed before the checks, so a failing expectation does not leave it behind.
  std::filesystem::remove(link);
  EXPECT_EQ(result.rfind(kSuccess, 0), 0u) << result;
  EXPECT_FALSE(serial.Received().empty());
  EXPECT_TRUE(pinpad_->Received().empty()) << "the IP link was not used";
  serial.Stop();
}

TEST_F(CustomCommandTest, TerminalSetUpFailures) {
  const struct {
    const char* scenario;
    const char* code;
    const char* message;
    // A refused message 7 means the unit data is asked for twice. When the encryption read (61) is
    // refused instead, it is asked for once.
    int unitDataAsks;
  } cases[] = {
      {R"({"faults":{"refuse":[{"message":7}]}})", "705", "GET UNIT DATA ERROR", 2},
      {R"({"faults":{"refuse":[{"message":61}]}})", "705", "GET ENC CONFIG ERROR", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    UseScenario(c.scenario);
    const std::string result = Run("GETINFO|127.0.0.1");
    EXPECT_EQ(Code(result), c.code) << result;
    EXPECT_EQ(Message(result), c.message);
    EXPECT_EQ(Sent(kMsgUnitData).size(), static_cast<std::size_t>(c.unitDataAsks));
    EXPECT_TRUE(WasShown(c.message));
  }

  // Nothing listens: the message carries no status.
  pinpad_->Stop();
  const std::string result = Run("GETINFO|127.0.0.1");
  EXPECT_EQ(Code(result), "701") << result;
  EXPECT_EQ(Message(result), "CONNECT ERROR");
  EXPECT_NE(workDir_.ReadAll("Logs").find("CONNECTTO ERROR"), std::string::npos);
}

}  // namespace
}  // namespace zt

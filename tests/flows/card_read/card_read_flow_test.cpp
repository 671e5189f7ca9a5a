// The bare card read against the PIN pad simulator on its serial link (a pseudo-terminal named
// by ZTINGENICO_CARDREAD_PORT). A gateway simulator runs alongside: nothing may reach it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "flows/simulators_fixture.h"
#include "support/heap_result.h"
#include "support/scoped_setting.h"
#include "support/work_dir.h"
#include "terminal_library/message_catalogue.h"
#include "text/text_helpers.h"
#include "ztIngenico.h"

namespace zt {
namespace {

using test::ScopedSetting;

// A port the library cannot open: the terminal is unreachable.
const char kMissingPort[] = "/dev/zt-no-such-port";

const char kTrack1[] = "%B4111111111111111^TEST/CARD^29121010000000000000?";
const char kTrack2[] = ";4111111111111111=29121010000000000000?";
const char kTrack2Clean[] = "4111111111111111=29121010000000000000";

class CardReadTest : public test::SimulatorsTest {
 protected:
  CardReadTest() : SimulatorsTest(/*servePty=*/true) {}

  void SetUp() override {
    SimulatorsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    port_ = std::make_unique<ScopedSetting>("ZTINGENICO_CARDREAD_PORT", pinpad_->ptyPath());
  }

  void TearDown() override {
    if (gateway_) {
      EXPECT_TRUE(gateway_->Exchanges().empty()) << "the card read never posts to the gateway";
    }
    SimulatorsTest::TearDown();
  }

  std::string Run(const std::string& parameters = "") {
    ztIngenicoFuncs::MyZtIngenicoFuncs funcs;
    std::string result = test::TakeResult(funcs.Ingenico_ProcessCardRead(parameters.c_str()));
    EndSession();
    return result;
  }

  // A failed call closes the port one step pause after its closing offline, whose answer the
  // PIN pad sends right behind the acknowledgement. Scaled down, the pause can end before that
  // answer is read: it stays unacknowledged, the next call's open drops it, and the PIN pad holds
  // every later message behind its retransmissions, 1000 ms apart in real time, longer than the
  // next call's whole scaled card-read wait. Over TCP the simulator sees the close and forgets
  // the session; a serial line cannot show it, so the test does, as the seconds between real
  // calls would (the PIN pad gives the frame up after its last retransmission).
  void EndSession() { pinpad_->DropLink(); }

  // Numbers of the online, offline and card-read messages received, in order.
  std::vector<int> LinkSteps() const {
    std::vector<int> out;
    for (const auto& m : pinpad_->Received())
      if (m.number == kMsgOnline || m.number == kMsgOffline || m.number == kMsgCardRead)
        out.push_back(m.number);
    return out;
  }

  std::unique_ptr<ScopedSetting> port_;
};

using test::Code;
using test::Message;

TEST_F(CardReadTest, SwipeReturnsTheCleanedTracksWhateverTheParameters) {
  UseScenario(std::string(R"({"card":{"kind":"swipe","track1":")") + kTrack1 + R"(","track2":")" +
          kTrack2 + R"("}})");
  const std::string expected = std::string(kTrack1) + "|" + kTrack2Clean + "|";
  for (const char* parameters :
       {"", "anything|at|all", "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>SALE</TRANSTYPE>"}) {
    SCOPED_TRACE(parameters);
    pinpad_->ClearReceived();
    EXPECT_EQ(Run(parameters), expected);
    // Online, offline (which empties the slots), then the card read with its prompt.
    EXPECT_EQ(LinkSteps(), (std::vector<int>{kMsgOnline, kMsgOffline, kMsgCardRead}));
    std::string prompt;
    for (const auto& m : pinpad_->Received())
      if (m.number == kMsgCardRead && m.Find(kP23ReqPromptText))
        prompt = *m.Find(kP23ReqPromptText);
    EXPECT_EQ(prompt, "Please swipe card");
  }
  const std::string log = workDir_.ReadAll("Logs");
  EXPECT_NE(log.find(pinpad_->ptyPath()), std::string::npos) << "the port used is traced";
  EXPECT_NE(log.find("CARDREAD SUCCESS"), std::string::npos) << log;
  EXPECT_EQ(log.find("29121010000000000000"), std::string::npos) << "no track in the trace";
}

TEST_F(CardReadTest, OnlyTrackThreeIsRefused) {
  UseScenario(R"({"card":{"kind":"swipe","track1":"","track2":"","track3":";0123456789012345?"}})");
  const std::string result = Run();
  EXPECT_EQ(result,
            "<RESULT>ERROR</RESULT><ERRORCODE>734</ERRORCODE><ERRORMESSAGE>TRACKDATA IS EMPTY"
            "</ERRORMESSAGE>");
  EXPECT_TRUE(WasShown("TRACKDATA IS EMPTY"));
}

TEST_F(CardReadTest, CardReadFailures) {
  struct Case {
    const char* scenario;
    const char* code;
    const char* message;
  } cases[] = {
      {R"({"faults":{"cancel":{"cardRead":"2"}}})", "708", "CARD READ CANCELLED"},
      {R"({"faults":{"cancel":{"cardRead":"9"}}})", "709", "CARD READ DECLINED"},
      {R"({"faults":{"cancel":{"cardRead":"5"}}})", "710", "CARD READ ERROR"},
      {R"({"faults":{"noAnswer":["cardRead"]}})", "707", "CARD READ TIMEOUT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    UseScenario(c.scenario);
    pinpad_->ClearReceived();
    const std::string result = Run();
    EXPECT_EQ(Code(result), c.code) << result;
    EXPECT_EQ(Message(result), c.message);
    EXPECT_TRUE(WasShown(c.message)) << c.message << ": the failure is shown on the PIN pad";
    // The failure path puts the terminal online and offline again after the card read.
    EXPECT_EQ(LinkSteps(),
              (std::vector<int>{kMsgOnline, kMsgOffline, kMsgCardRead, kMsgOnline, kMsgOffline}));
  }
  EXPECT_NE(workDir_.ReadAll("Logs").find("CARD READ ERROR 0"), std::string::npos)
      << "the timeout traces the card-read status";
}

TEST_F(CardReadTest, AnAlreadyConnectedLinkIsUsed) {
  // The link is up before the call: the connect answers -104, which counts as connected, so
  // the port setting is never opened.
  ztIngenicoFuncs::MyZtIngenicoFuncs funcs;
  ASSERT_EQ(funcs.Ingenico_Initialize(5555, ""), 0);
  ASSERT_EQ(funcs.Ingenico_CONNECT(0, pinpad_->ptyPath()), 0);
  ScopedSetting unreachable("ZTINGENICO_CARDREAD_PORT", kMissingPort);
  const std::string result = Run();
  EXPECT_EQ(Code(result), "") << result;
  EXPECT_EQ(result.find("|4111111111111111="), result.find('|')) << "track 2 follows the bar";
}

TEST_F(CardReadTest, UnreachableTerminalKeepsTheFirstCode) {
  ScopedSetting unreachable("ZTINGENICO_CARDREAD_PORT", kMissingPort);
  const std::string result = Run();
  EXPECT_EQ(Code(result), "701") << result;
  EXPECT_EQ(Message(result), "OFFLINE ERROR") << "the clean-up failed as well";
  const std::string log = workDir_.ReadAll("Logs");
  EXPECT_NE(log.find(kMissingPort), std::string::npos) << log;
  EXPECT_NE(log.find("CONNECT ERROR"), std::string::npos) << log;
  EXPECT_TRUE(pinpad_->Received().empty());
}

}  // namespace
}  // namespace zt

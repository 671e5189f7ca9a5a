// The simulator's end of the link: acknowledgements, refusals, duplicates, garbage, dropped
// links and the pseudo-terminal mode.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "support/pseudo_terminal.h"
#include "terminal_library/message_catalogue.h"
#include "wire_client.h"

namespace zt::sim::test {
namespace {

using PinpadLink = SimulatorTest;

TEST_F(PinpadLink, AcknowledgesEveryMessageAndRecordsIt) {
  EXPECT_EQ(0, client_.Send(Msg(kMsgOnline, {{kP01ReqAppId, "0000"}, {kP01ReqParamId, "0000"}})));
  EXPECT_EQ(0, client_.Send(Msg(kMsgAmount, {{kP13ReqAmount, "000001250"}})));
  const auto received = sim_->Received();
  ASSERT_EQ(2u, received.size());
  EXPECT_EQ(kMsgOnline, received[0].number);
  EXPECT_EQ("000001250", Param(received[1], kP13ReqAmount));
}

TEST_F(PinpadLink, MalformedPayloadIsRefusedAndNotRecorded) {
  const std::string bytes = wire::EncodeFrame({wire::kKindMessage, 9, std::string("\x00\x01", 2)});
  client_.SendBytes(bytes);
  // The acknowledgement of the next good frame proves the simulator went past the bad one.
  EXPECT_EQ(0, client_.SendFrame(Msg(kMsgOnline), 10));
  ASSERT_EQ(1u, sim_->Received().size());
  EXPECT_EQ(kMsgOnline, sim_->Received()[0].number);
}

TEST_F(PinpadLink, RefusesOnlyTheChosenOccurrence) {
  sim_->RefuseMessage(kMsgConfigWrite, -42, 2);
  auto write = [](const std::string& value) {
    return Msg(kMsgConfigWrite, {{kP60ReqGroupNum, "0007"},
                                 {kP60ReqIndexNum, "0029"},
                                 {kP60ReqDataConfigParameter, value}});
  };
  EXPECT_EQ(0, client_.Send(write("1")));
  EXPECT_EQ(-42, client_.Send(write("2")));
  EXPECT_EQ("1", sim_->Config("0007", "0029")) << "a refused write must not change the state";
  EXPECT_EQ(0, client_.Send(write("3")));
  EXPECT_EQ("3", sim_->Config("0007", "0029"));
}

TEST_F(PinpadLink, RefusedImmediateMessageGetsNoAnswer) {
  sim_->RefuseMessage(kMsgUnitData, kRefusedStatus);
  EXPECT_EQ(kRefusedStatus, client_.Send(Msg(kMsgUnitData)));
  wire::Message m;
  EXPECT_FALSE(client_.Next(&m, 300)) << "answered message " << m.number;
  sim_->ClearFaults();
  wire::Message answer;
  EXPECT_TRUE(client_.Request(Msg(kMsgUnitData), &answer));
}

TEST_F(PinpadLink, DuplicateFrameIsAcknowledgedAgainButHandledOnce) {
  const wire::Message m =
      Msg(kMsgSetVariable, {{kP28ReqVariableId, "000112"}, {kP28ReqVariableData, "Total: 1.00"}});
  EXPECT_EQ(0, client_.SendFrame(m, 7));
  EXPECT_EQ(0, client_.SendFrame(m, 7));
  EXPECT_EQ(1u, sim_->Received().size());
  // The same sequence with other content is a new message, not a duplicate.
  EXPECT_EQ(0, client_.SendFrame(Msg(kMsgOnline), 7));
  EXPECT_EQ(2u, sim_->Received().size());
}

TEST_F(PinpadLink, ResynchronisesAfterGarbageFromTheLibrary) {
  client_.SendBytes(std::string("\x02\x5A\x4D\xFFnoise\x03\x02", 10));
  wire::Message answer;
  ASSERT_TRUE(client_.Request(Msg(kMsgUnitData), &answer));
  EXPECT_EQ("Lane/3000", Param(answer, kP07ResDevice));
  EXPECT_GE(sim_->DiscardedBytes(), 10u);
}

TEST_F(PinpadLink, SendRawAndSendMessageReachTheLibraryInOrder) {
  sim_->SendRaw("garbage");
  sim_->SendMessage(Msg(kMsgRawResponse, {{kPRawPinpadResponseData, "RAW"}}));
  wire::Message m;
  ASSERT_TRUE(client_.Next(&m));
  EXPECT_EQ(kMsgRawResponse, m.number);
  EXPECT_EQ("RAW", Param(m, kPRawPinpadResponseData));
  EXPECT_EQ(7u, client_.DiscardedBytes());
}

TEST_F(PinpadLink, DropLinkClosesTheConnectionAndTheNextOneIsServed) {
  sim_->DropLink();
  EXPECT_TRUE(client_.Closed());
  WireClient second;
  ASSERT_TRUE(second.Connect(sim_->port()));
  wire::Message answer;
  ASSERT_TRUE(second.Request(Msg(kMsgUnitData), &answer));
  EXPECT_EQ(kMsgUnitData, answer.number);
}

TEST_F(PinpadLink, ScenarioDropsTheLinkAtTheCardRead) {
  std::string error;
  ASSERT_TRUE(sim_->LoadScenarioJson(R"({"faults": {"dropLinkAt": "cardRead"}})", &error)) << error;
  EXPECT_EQ(0, client_.Send(Msg(kMsgCardRead, {{kP23ReqPromptText, "Please swipe card"}})));
  EXPECT_TRUE(client_.Closed());
}

// Faults by message number: a message the terminal never acknowledges (nor acts on), and a link
// dropped right after a message is acknowledged.
TEST_F(PinpadLink, ScenarioFaultsByMessageNumber) {
  std::string error;
  ASSERT_TRUE(sim_->LoadScenarioJson(R"({"faults": {"noAnswer": [28, "pin"], "dropLinkAt": 0}})",
                                     &error))
      << error;
  const wire::Message set =
      Msg(kMsgSetVariable, {{kP28ReqVariableId, "000112"}, {kP28ReqVariableData, "x"}});
  EXPECT_EQ(WireClient::kNoAck, client_.Send(set));
  EXPECT_EQ("", sim_->Variable("000112")) << "not acted on";
  EXPECT_EQ(0, client_.Send(Msg(kMsgAmount, {{kP13ReqAmount, "000001250"}})))
      << "the next message is served: the link stayed up";
  EXPECT_EQ(0, client_.Send(Msg(kMsgOffline, {{kP00ReqReasonCode, "1111"}})));
  EXPECT_TRUE(client_.Closed()) << "dropped after the offline message";
}

TEST_F(PinpadLink, ScenarioGarbageBeforeAnAnswerIsSkippedByTheLibrary) {
  std::string error;
  ASSERT_TRUE(sim_->LoadScenarioJson(R"({"faults": {"garbageBefore": ["cardRead"]}})", &error))
      << error;
  EXPECT_EQ(0, client_.Send(Msg(kMsgCardRead, {{kP23ReqPromptText, "Please swipe card"}})));
  wire::Message answer;
  ASSERT_TRUE(client_.NextOf(kMsgCardRead, &answer));
  EXPECT_EQ("0", Param(answer, kP23ResExitType));
  EXPECT_GT(client_.DiscardedBytes(), 0u);
}

// The simulator serving a pseudo-terminal, as a serial PIN pad.
class PinpadPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ZT_SKIP_WITHOUT_PSEUDO_TERMINALS();
    PinpadOptions o;
    o.pty = true;
    sim_ = std::make_unique<PinpadSimulator>(o);
    ASSERT_TRUE(sim_->Start(&error)) << error;
    ASSERT_FALSE(sim_->ptyPath().empty());
  }
  void TearDown() override {
    if (sim_) sim_->Stop();
  }

  std::unique_ptr<PinpadSimulator> sim_;
  std::string error;
};

TEST_F(PinpadPty, ServesThePseudoTerminalAsASerialPort) {
  PinpadSimulator& sim = *sim_;
  for (int session = 0; session < 2; ++session) {
    // The library opens the device, talks, closes it; a second user is served the same way.
    platform::ByteStream* serial = platform::OpenSerial(sim.ptyPath(), 115200, &error);
    ASSERT_NE(nullptr, serial) << error;
    WireClient client;
    client.Adopt(serial);
    wire::Message answer;
    ASSERT_TRUE(client.Request(
        Msg(kMsgConfigRead, {{kP61ReqGroupNum, "0091"}, {kP61ReqIndexNum, "0001"}}), &answer))
        << "session " << session;
    EXPECT_EQ("1", *answer.Find(kP61ResDataConfigParameter));
  }
}

// A user that closes the device before acknowledging the simulator's frame: the line cannot
// show the close, so the simulator would send the frame again 1000 ms later to the next user,
// ahead of its answers. Dropping the link abandons the frame.
TEST_F(PinpadPty, DropLinkAbandonsAFrameNobodyAcknowledged) {
  PinpadSimulator& sim = *sim_;
  {
    std::unique_ptr<platform::ByteStream> first(
        platform::OpenSerial(sim.ptyPath(), 115200, &error));
    ASSERT_NE(nullptr, first) << error;
    sim.SendMessage(Msg(kMsgRawResponse, {{kPRawPinpadResponseData, "LEFT"}}));
    // Read (so the frame is out) but never acknowledged.
    char buf[256];
    long n = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (n <= 0 && std::chrono::steady_clock::now() < end) n = first->Read(buf, sizeof buf, 100);
    ASSERT_GT(n, 0) << "the simulator sent its frame";
  }
  sim.DropLink();
  platform::ByteStream* serial = platform::OpenSerial(sim.ptyPath(), 115200, &error);
  ASSERT_NE(nullptr, serial) << error;
  WireClient client;
  client.Adopt(serial);
  ASSERT_EQ(0, client.Send(Msg(kMsgUnitData)));
  wire::Message m;
  ASSERT_TRUE(client.Next(&m));
  EXPECT_EQ(kMsgUnitData, m.number) << "message " << m.number << " came before the answer";
}

}  // namespace
}  // namespace zt::sim::test

// The built-in terminal library against a scripted PIN pad over real loopback TCP and a
// pseudo-terminal.
#include "terminal_library/link.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "support/pseudo_terminal.h"
#include "support/scoped_setting.h"
#include "terminal_library/link_library.h"
#include "terminal_library/message_catalogue.h"
#include "support/hex_text.h"
#include "unit/terminal_library/link_test_peer.h"

namespace zt {
namespace {

using test::ScriptedPeer;

// The built-in layer's operations, called directly rather than through the choice.
const TerminalOperations& layer = link_library::Operations();

constexpr int kWaitMs = 10000;  // bound of every wait for the other thread; never reached

// What the registered callbacks saw. The callbacks are plain functions, so this is global.
struct Seen {
  // The message number the callback was called with.
  int32_t number = 0;
  // Only parameters whose length was not negative are entered, so an absent parameter has no key
  // and an empty one maps to "".
  std::map<int, std::string> params;
  // Tag numbers and values in the order the walk returned them.
  std::vector<std::pair<int, std::string>> tags;
  int tagEnd = 0;  // GetTagParamLen after the last tag
};

// Shared between the test thread and the link's callback thread, and guarded by mutex. Each
// callback notifies changed after an update so that WaitFor re-checks its condition. SetUp creates
// it and TearDown deletes it only after the layer is shut down, because every callback
// dereferences it.
struct Observed {
  std::mutex mutex;
  std::condition_variable changed;
  // Set by the test before a message arrives; the callback reads this list without taking the
  // mutex.
  std::vector<int> readParams;  // parameters the message callback reads
  std::vector<Seen> seen;
  int connected = 0;
  int disconnected = 0;
  std::vector<std::string> logs;
  std::string connectAnswer;  // what the connect notification read back
  bool disconnectInCallback = false;
  // Starts at 1 and is overwritten only when disconnectInCallback is set, so a test can tell that
  // the callback's Disconnect really ran.
  int callbackDisconnectStatus = 1;
}* observed = nullptr;

// Asks for the length first, copies into a buffer one byte longer, then trims to the length
// reported back. The markers "<absent>" and "<failed>" let a test tell a missing answer from a
// failed copy.
std::string ReadAnswerParam(int param) {
  const int len = layer.RBA_SDK_GetParamLen(param);
  if (len < 0) return "<absent>";
  std::string value(static_cast<std::size_t>(len) + 1, '\0');
  int32_t length = len;
  if (layer.RBA_SDK_GetParam(param, value.data(), &length) != kRbaOk) return "<failed>";
  value.resize(static_cast<std::size_t>(length));
  return value;
}

// Runs on the link's thread once per terminal message. It reads the listed parameters and walks
// the message's tags through the layer's getters, which answer for that message while the callback
// runs.
void OnMessage(int32_t number) {
  Seen s;
  s.number = number;
  for (int p : observed->readParams)
    if (layer.RBA_SDK_GetParamLen(p) >= 0) s.params[p] = ReadAnswerParam(p);
  // The guard caps the walk at 100 tags, so a walk that never ends cannot hang the callback.
  for (int guard = 0; guard < 100; ++guard) {
    const int len = layer.RBA_SDK_GetTagParamLen(number);
    // Zero or a negative status ends the walk. The status is kept in tagEnd, so a test can check
    // that the walk ended with kRbaNoMoreTags.
    if (len <= 0) {
      s.tagEnd = len;
      break;
    }
    std::string value(static_cast<std::size_t>(len) + 1, '\0');
    int32_t length = len;
    const int tag = layer.RBA_SDK_GetTagParam(number, value.data(), &length);
    value.resize(static_cast<std::size_t>(length));
    s.tags.emplace_back(tag, value);
  }
  int disconnectStatus = 1;
  // Disconnect runs before observed's mutex is taken, so that lock is not held while the link
  // shuts down.
  if (observed->disconnectInCallback) disconnectStatus = layer.RBA_SDK_Disconnect();
  std::lock_guard<std::mutex> lock(observed->mutex);
  observed->seen.push_back(std::move(s));
  if (observed->disconnectInCallback) observed->callbackDisconnectStatus = disconnectStatus;
  observed->changed.notify_all();
}

void OnConnected() {
  std::lock_guard<std::mutex> lock(observed->mutex);
  ++observed->connected;
  observed->changed.notify_all();
}

// Like the library's own connect notification: asks for a variable from the link's thread.
void OnConnectedAsksVariable() {
  // Sends message 29 from the link's own thread while the connect notification runs. The status
  // goes into the text, so a failure is visible in connectAnswer; only status 0 leads to reading
  // the variable.
  layer.RBA_SDK_SetParam(kP29ReqVariableId, "252", 3);
  std::string value =
      "<status " + std::to_string(layer.RBA_SDK_ProcessMessage(kMsgGetVariable)) + ">";
  if (value == "<status 0>") value = ReadAnswerParam(kP29ResVariableData);
  std::lock_guard<std::mutex> lock(observed->mutex);
  ++observed->connected;
  observed->connectAnswer = value;
  observed->changed.notify_all();
}

void OnDisconnected() {
  std::lock_guard<std::mutex> lock(observed->mutex);
  ++observed->disconnected;
  observed->changed.notify_all();
}

void OnLog(const char* text) {
  std::lock_guard<std::mutex> lock(observed->mutex);
  observed->logs.push_back(text);
}

// Waits on observed's mutex until pred holds, giving up after kWaitMs. On a timeout it returns
// false, so ASSERT_TRUE reports the failure instead of hanging. pred runs with the lock held, so
// it may read observed's fields directly.
template <typename Pred>
bool WaitFor(Pred pred) {
  std::unique_lock<std::mutex> lock(observed->mutex);
  return observed->changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), pred);
}

// Copies the numbers under the lock, because the link's thread may still be appending.
std::vector<int32_t> SeenNumbers() {
  std::lock_guard<std::mutex> lock(observed->mutex);
  std::vector<int32_t> numbers;
  for (const Seen& s : observed->seen) numbers.push_back(s.number);
  return numbers;
}

bool LogContains(const std::string& part) {
  std::lock_guard<std::mutex> lock(observed->mutex);
  for (const std::string& line : observed->logs)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// The record starts zeroed. snprintf cuts each text to its field and always ends it with a
// terminator, so an overlong address cannot overrun.
RbaCommSettings IpRecord(const std::string& address, const std::string& port) {
  RbaCommSettings s{};
  s.interfaceCode = kInterfaceIp;
  std::snprintf(s.ipAddress, sizeof s.ipAddress, "%s", address.c_str());
  std::snprintf(s.ipPort, sizeof s.ipPort, "%s", port.c_str());
  return s;
}

// A serial record at 115200 baud with 8 data bits and 1 stop bit. Every other field stays zero.
RbaCommSettings SerialRecord(const std::string& port) {
  RbaCommSettings s{};
  s.interfaceCode = kInterfaceSerial;
  std::snprintf(s.serialPort, sizeof s.serialPort, "%s", port.c_str());
  s.baudRate = 115200;
  s.dataBits = 8;
  s.stopBits = 1;
  return s;
}

wire::Message Msg(int32_t number, std::vector<wire::Param> params = {},
                  std::vector<wire::Tag> tags = {}) {
  wire::Message m;
  m.number = number;
  m.params = std::move(params);
  m.tags = std::move(tags);
  return m;
}

using zt::test::Hex;

// A value that holds NUL, STX, the frame marker and ETX, so framing must not look into values.
const std::string kBinaryValue("v\0\x02Z\x03\xff", 6);

// Answers message 29 with the variable and message 7 with a device name.
void AnswerImmediates(ScriptedPeer& peer, const wire::Message& m) {
  // Answers 29 with status "2" and "var" followed by the requested id, so asking for "252" yields
  // "var252" and a missing id yields "var".
  if (m.number == kMsgGetVariable) {
    const std::string* id = m.Find(kP29ReqVariableId);
    peer.Send(Msg(kMsgGetVariable, {{kP29ResStatus, "2"},
                                    {kP29ResVariableData, "var" + (id ? *id : std::string())}}));
  } else if (m.number == kMsgUnitData) {
    // Message 7 is answered with the binary value, so its answer also tests framing.
    peer.Send(Msg(kMsgUnitData, {{kP07ResDevice, kBinaryValue}}));
  }
}

class TerminalLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests reach their peer through the record's port; a port setting left in the
    // environment would send them elsewhere.
    noPortSetting_.emplace("ZTINGENICO_TERMINAL_PORT", std::nullopt);
    // Created before any callback is registered, so the first callback already finds it.
    observed = new Observed;
    // The layer is initialised before callbacks are set and before any Connect. A Connect without
    // initialisation is refused with kRbaNotInitialized.
    ASSERT_EQ(layer.RBA_SDK_Initialize(), kRbaOk);
    layer.RBA_SDK_SetMessageCallBack(OnMessage);
    layer.RBA_SDK_SetNotifyRbaConnected(OnConnected);
    layer.RBA_SDK_SetNotifyRbaDisconnected(OnDisconnected);
    layer.RBA_SDK_SetLogCallBack(OnLog);
    peer_ = std::make_unique<ScriptedPeer>();
    // The peer listens on loopback and picks its own port, which Connect reads back.
    ASSERT_TRUE(peer_->Listening());
  }
  void TearDown() override {
    // The link and layer stop first, so no callback can run once observed is deleted below.
    layer.RBA_SDK_Disconnect();
    layer.RBA_SDK_Shutdown();
    peer_.reset();
    delete observed;
    observed = nullptr;
    // The port setting is restored last, after the layer has stopped using it.
    noPortSetting_.reset();
  }
  int Connect() {
    return layer.RBA_SDK_Connect(IpRecord("127.0.0.1", std::to_string(peer_->Port())));
  }

  std::unique_ptr<ScriptedPeer> peer_;
  std::optional<test::ScopedSetting> noPortSetting_;
};

TEST_F(TerminalLinkTest, ImmediateAnswerIsReadableOnReturn) {
  struct Case {
    bool byteByByte;
    bool merged;
    const char* why;
  };
  const Case cases[] = {
      {false, false, "one frame per write"},
      {true, false, "the answer arrives one byte per read"},
      {false, true, "the answer and a callback message share one write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case reruns the fixture to start with a fresh peer, a fresh Observed and an unconnected
    // layer. The last case's fixture is torn down by gtest.
    TearDown();
    SetUp();
    // With byte-by-byte on, the peer writes the answer one byte at a time, so the reader must
    // build one frame across many reads.
    peer_->SetByteByByte(c.byteByByte);
    peer_->SetResponder([&c](ScriptedPeer& peer, const wire::Message& m) {
      if (m.number != kMsgGetVariable) return;
      wire::Message answer =
          Msg(kMsgGetVariable, {{kP29ResStatus, "2"}, {kP29ResVariableData, kBinaryValue}});
      // Merged sends the answer and a card-status message in one write. The reader must split
      // them, giving the answer to the waiting caller and the card status to the callback.
      if (c.merged)
        peer.SendMerged({answer, Msg(kMsgCardStatus, {{kP09ResCardStatus, "I"}})});
      else
        peer.Send(answer);
    });
    observed->readParams = {kP09ResCardStatus, kP29ResVariableData};
    ASSERT_EQ(Connect(), kRbaOk);
    ASSERT_EQ(layer.RBA_SDK_SetParam(kP29ReqVariableId, "252", 3), kRbaOk);
    ASSERT_EQ(layer.RBA_SDK_ProcessMessage(kMsgGetVariable), kRbaOk);
    // The answer is readable as soon as ProcessMessage returns, without any wait.
    EXPECT_EQ(Hex(ReadAnswerParam(kP29ResVariableData)), Hex(kBinaryValue));
    EXPECT_EQ(ReadAnswerParam(kP29ResStatus), "2");
    if (c.merged) {
      // The card status reaches the callback on the link's thread, so the test waits for it.
      ASSERT_TRUE(WaitFor([] { return !observed->seen.empty(); }));
      EXPECT_EQ(SeenNumbers(), std::vector<int32_t>{kMsgCardStatus});
      EXPECT_EQ(observed->seen[0].params[kP09ResCardStatus], "I");
    }
  }
}

TEST_F(TerminalLinkTest, CallbackReadsParamsAndTagsOfItsOwnMessage) {
  observed->readParams = {kP3302ResStatus, kP3302ResPacketNumber, kP3302ResPacketType};
  ASSERT_EQ(Connect(), kRbaOk);
  const std::vector<wire::Tag> tags = {{0x82, std::string("\x19\x80", 2)},
                                       {0x9F10, ""},  // empty value: passed over
                                       {0x9F27, std::string("\x80", 1)},
                                       {0x5F2A, std::string("\x08\x40\x00", 3)}};
  // Four tags and two parameters are sent, and the peer's send must report 0.
  ASSERT_EQ(
      peer_->Send(Msg(kMsgEmv3302, {{kP3302ResStatus, "00"}, {kP3302ResPacketNumber, ""}}, tags)),
      0);
  ASSERT_TRUE(WaitFor([] { return !observed->seen.empty(); }));
  const Seen& s = observed->seen[0];
  EXPECT_EQ(s.number, kMsgEmv3302);
  EXPECT_EQ(s.params.at(kP3302ResStatus), "00");
  EXPECT_EQ(s.params.at(kP3302ResPacketNumber), "") << "present but empty";
  EXPECT_EQ(s.params.count(kP3302ResPacketType), 0u) << "absent";
  // Three of the four tags come back, in the order they were sent.
  ASSERT_EQ(s.tags.size(), 3u);
  EXPECT_EQ(s.tags[0].first, 0x82);
  EXPECT_EQ(Hex(s.tags[0].second), "1980");
  EXPECT_EQ(s.tags[1].first, 0x9F27);
  EXPECT_EQ(Hex(s.tags[1].second), "80");
  EXPECT_EQ(s.tags[2].first, 0x5F2A);
  EXPECT_EQ(Hex(s.tags[2].second), "084000");
  // tagEnd shows the walk stopped on kRbaNoMoreTags rather than hitting the 100-tag guard.
  EXPECT_EQ(s.tagEnd, kRbaNoMoreTags);
  // Outside the callback the host thread has no answer of 33.02 to read.
  EXPECT_EQ(layer.RBA_SDK_GetTagParamLen(kMsgEmv3302), kRbaNoMoreTags);
}

TEST_F(TerminalLinkTest, RequestValuesTravelInOrderAndAreClearedAfterSending) {
  ASSERT_EQ(Connect(), kRbaOk);
  // The form name is set twice and the element id is set then reset. kMsgForm therefore carries
  // the name "MSG.K3Z" at its first place, then both added element values, and no element id.
  layer.RBA_SDK_SetParam(kP24ReqFormName, "old", 3);
  layer.RBA_SDK_AddParam(kP24ReqElementValue, "one", 3);
  layer.RBA_SDK_SetParam(kP24ReqFormName, "MSG.K3Z", 7);  // replaces
  layer.RBA_SDK_AddParam(kP24ReqElementValue, kBinaryValue.data(),
                   static_cast<int32_t>(kBinaryValue.size()));  // repeats
  layer.RBA_SDK_SetParam(kP24ReqElementId, "x", 1);
  layer.RBA_SDK_ResetParam(kP24ReqElementId);
  layer.RBA_SDK_AddTagParam(kMsgForm, kTag8AAuthResponseCode, "00", 2);
  // This tag belongs to another message number, so neither kMsgForm nor kMsgNewTransaction carries
  // it.
  layer.RBA_SDK_AddTagParam(kMsgEmv3304, kTag91IssuerAuthenticationData, "zz", 2);  // other message
  ASSERT_EQ(layer.RBA_SDK_ProcessMessage(kMsgForm), kRbaOk);
  // Nothing is stored between the two sends, so the second message must arrive bare.
  ASSERT_EQ(layer.RBA_SDK_ProcessMessage(kMsgNewTransaction), kRbaOk);
  // The peer is waited for until it holds both messages.
  ASSERT_TRUE(peer_->WaitForReceived(2, kWaitMs));
  const std::vector<wire::Message> got = peer_->Received();
  ASSERT_EQ(got[0].number, kMsgForm);
  ASSERT_EQ(got[0].params.size(), 3u);
  EXPECT_EQ(got[0].params[0].id, kP24ReqFormName);
  EXPECT_EQ(got[0].params[0].value, "MSG.K3Z");
  EXPECT_EQ(got[0].params[1].value, "one");
  EXPECT_EQ(Hex(got[0].params[2].value), Hex(kBinaryValue));
  ASSERT_EQ(got[0].tags.size(), 1u);
  EXPECT_EQ(got[0].tags[0].tag, static_cast<std::uint32_t>(kTag8AAuthResponseCode));
  EXPECT_EQ(got[1].number, kMsgNewTransaction);
  EXPECT_TRUE(got[1].params.empty()) << "the request store is emptied by each message";
  EXPECT_TRUE(got[1].tags.empty());
}

TEST_F(TerminalLinkTest, SecondConnectAnswersAlreadyConnectedAndNotificationsFireOnce) {
  ASSERT_EQ(Connect(), kRbaOk);
  EXPECT_EQ(Connect(), kRbaAlreadyConnected);
  // Initialising again (as every transaction does) keeps the link.
  EXPECT_EQ(layer.RBA_SDK_Initialize(), kRbaOk);
  EXPECT_EQ(Connect(), kRbaAlreadyConnected);
  // Three Connect calls give exactly one connect notification.
  ASSERT_TRUE(WaitFor([] { return observed->connected == 1; }));
  // The log names the address and port the link reached.
  EXPECT_TRUE(LogContains("connected to 127.0.0.1:" + std::to_string(peer_->Port())));
  EXPECT_EQ(layer.RBA_SDK_Disconnect(), kRbaOk);
  // Disconnect returns after the link's threads have ended, the notification included.
  EXPECT_EQ(observed->disconnected, 1);
  // A second Disconnect, and any message after it, reports kRbaNotConnected.
  EXPECT_EQ(layer.RBA_SDK_Disconnect(), kRbaNotConnected);
  EXPECT_EQ(layer.RBA_SDK_ProcessMessage(kMsgOnline), kRbaNotConnected);
}

TEST_F(TerminalLinkTest, ConnectNotificationSendsAMessageWhileTheHostSendsItsOwn) {
  // The replaced notification must be set before Connect, because it fires on the link's thread
  // once the link is up.
  layer.RBA_SDK_SetNotifyRbaConnected(OnConnectedAsksVariable);
  peer_->SetResponder(AnswerImmediates);
  ASSERT_EQ(Connect(), kRbaOk);
  // Meanwhile the host thread asks for unit data and reads its own answer.
  ASSERT_EQ(layer.RBA_SDK_ProcessMessage(kMsgUnitData), kRbaOk);
  // Each thread reads back only its own answer.
  EXPECT_EQ(Hex(ReadAnswerParam(kP07ResDevice)), Hex(kBinaryValue));
  EXPECT_EQ(ReadAnswerParam(kP29ResVariableData), "<absent>") << "the 29 answer is the callback's";
  ASSERT_TRUE(WaitFor([] { return observed->connected == 1; }));
  // "var252" is the peer's answer to the id "252" asked for in the notification.
  EXPECT_EQ(observed->connectAnswer, "var252");
}

TEST_F(TerminalLinkTest, ValuesAndAnswersBelongToTheirThreadAndEndWithTheLink) {
  peer_->SetResponder(AnswerImmediates);
  ASSERT_EQ(Connect(), kRbaOk);
  std::string workerAnswer;
  // The worker sets its own id, sends 29 and reads its answer. It then stores a form name it never
  // sends and ends.
  std::thread worker([&workerAnswer] {
    layer.RBA_SDK_SetParam(kP29ReqVariableId, "111", 3);
    if (layer.RBA_SDK_ProcessMessage(kMsgGetVariable) == kRbaOk)
      workerAnswer = ReadAnswerParam(kP29ResVariableData);
    // Stored and never sent by this thread, which then ends.
    layer.RBA_SDK_SetParam(kP24ReqFormName, "MSG.K3Z", 7);
  });
  worker.join();
  EXPECT_EQ(workerAnswer, "var111");
  EXPECT_EQ(ReadAnswerParam(kP29ResVariableData), "<absent>") << "another thread's answer";
  // Sent from the host thread after the worker ended. The worker's form name must not travel with
  // it.
  ASSERT_EQ(layer.RBA_SDK_ProcessMessage(kMsgNewTransaction), kRbaOk);
  ASSERT_EQ(layer.RBA_SDK_SetParam(kP29ReqVariableId, "222", 3), kRbaOk);
  ASSERT_EQ(layer.RBA_SDK_ProcessMessage(kMsgGetVariable), kRbaOk);
  EXPECT_EQ(ReadAnswerParam(kP29ResVariableData), "var222");
  // Three messages in this order: the worker's 29, the host's new transaction, and the host's 29.
  // The join ensures the worker's 29 came first.
  ASSERT_TRUE(peer_->WaitForReceived(3, kWaitMs));
  const std::vector<wire::Message> got = peer_->Received();
  ASSERT_EQ(got[1].number, kMsgNewTransaction);
  EXPECT_TRUE(got[1].params.empty()) << "the ended thread's values stay its own";
  EXPECT_EQ(layer.RBA_SDK_Disconnect(), kRbaOk);
  EXPECT_EQ(ReadAnswerParam(kP29ResVariableData), "<absent>") << "answers end with the link";
}

TEST_F(TerminalLinkTest, ConcurrentRequestsOfOneNumberEachGetTheirOwnAnswer) {
  constexpr int kRounds = 200;
  peer_->SetResponder(AnswerImmediates);
  ASSERT_EQ(Connect(), kRbaOk);
  // Each thread asks for its own variables; the peer answers "var" + the id asked for.
  const auto ask = [](const std::string& prefix, std::vector<std::string>* wrong) {
    for (int i = 0; i < kRounds; ++i) {
      const std::string id = prefix + std::to_string(i);
      layer.RBA_SDK_SetParam(kP29ReqVariableId, id.data(), static_cast<int32_t>(id.size()));
      const int status = layer.RBA_SDK_ProcessMessage(kMsgGetVariable);
      const std::string value =
          status == kRbaOk ? ReadAnswerParam(kP29ResVariableData) : "<status>";
      if (value != "var" + id) wrong->push_back(id + " got " + value);
    }
  };
  std::vector<std::string> wrongA, wrongB;
  // Both threads ask for the same message number at once. Each answer must reach the thread whose
  // request it answers.
  std::thread a(ask, "a", &wrongA);
  std::thread b(ask, "b", &wrongB);
  a.join();
  b.join();
  // An empty list means every one of the 200 answers reached its own thread. Otherwise gtest
  // prints the ids that went wrong.
  EXPECT_EQ(wrongA, std::vector<std::string>{});
  EXPECT_EQ(wrongB, std::vector<std::string>{});
}

TEST_F(TerminalLinkTest, RefusedMessageReturnsTheTerminalsStatus) {
  ASSERT_EQ(Connect(), kRbaOk);
  // The peer now acknowledges every frame with status -20, and ProcessMessage returns that status
  // unchanged.
  peer_->AckWith(-20);
  EXPECT_EQ(layer.RBA_SDK_ProcessMessage(kMsgAmount), -20);
  EXPECT_EQ(layer.RBA_SDK_ProcessMessage(kMsgUnitData), -20) << "immediate: no wait for an answer";
  // Acknowledging with 0 again brings back kRbaOk.
  peer_->AckWith(0);
  EXPECT_EQ(layer.RBA_SDK_ProcessMessage(kMsgAmount), kRbaOk);
}

TEST_F(TerminalLinkTest, UnacknowledgedMessageIsSentAgainAndDeliveredOnce) {
  ASSERT_EQ(Connect(), kRbaOk);
  // The peer withholds one acknowledgement, so the library must send the frame again before the
  // send completes.
  peer_->WithholdAcks(1);
  layer.RBA_SDK_SetParam(kP13ReqAmount, "100", 3);
  EXPECT_EQ(layer.RBA_SDK_ProcessMessage(kMsgAmount), kRbaOk);
  const std::vector<std::uint8_t> frames = peer_->FrameSequences();
  // The peer records each frame's sequence number: two frames, the first sending and one
  // retransmission.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], frames[1]) << "a retransmission keeps its sequence number";
  // Although two frames arrived, the peer delivers the message once, with its amount intact.
  ASSERT_EQ(peer_->Received().size(), 1u);
  EXPECT_EQ(*peer_->Received()[0].Find(kP13ReqAmount), "100");
}

TEST_F(TerminalLinkTest, MessageNeverAcknowledgedFailsAfterTheRetransmissions) {
  ASSERT_EQ(Connect(), kRbaOk);
  peer_->WithholdAcks(1000);
  EXPECT_EQ(layer.RBA_SDK_ProcessMessage(kMsgAmount), kRbaTimeout);
  // One frame for the first sending plus one for each retransmission, then the send gives up with
  // kRbaTimeout.
  EXPECT_EQ(peer_->FrameSequences().size(), 1u + wire::kMaxRetransmissions);
  EXPECT_TRUE(LogContains("not acknowledged"));
}

TEST_F(TerminalLinkTest, TerminalMessagesReachTheCallbackExactlyOnce) {
  struct Case {
    std::function<int(ScriptedPeer&, const wire::Message&)> send;
    const char* why;
  };
  const Case cases[] = {
      {[](ScriptedPeer& p, const wire::Message& m) { return p.SendCorruptedFirst(m); },
       "a copy with a bad CRC is skipped and the retransmission delivered"},
      {[](ScriptedPeer& p, const wire::Message& m) { return p.SendTwice(m); },
       "a repeated frame is acknowledged again but delivered once"},
      {[](ScriptedPeer& p, const wire::Message& m) {
         // Raw bytes written before the frame, including bytes that look like frame starts. The
         // reader must skip them and find the real frame.
         p.WriteRaw(std::string("noise\x02Z\x02\x02Z\0\0\xff", 12));
         return p.Send(m);
       },
       "garbage and false frame starts before the frame are skipped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case starts on a fresh fixture, so a leftover from the previous case cannot be counted.
    TearDown();
    SetUp();
    observed->readParams = {kP24ResExitType};
    ASSERT_EQ(Connect(), kRbaOk);
    ASSERT_EQ(c.send(*peer_, Msg(kMsgForm, {{kP24ResExitType, "0"}})), 0);
    // A second message behind it: whatever the first might still produce would come before.
    ASSERT_EQ(peer_->Send(Msg(kMsgNewTransaction)), 0);
    ASSERT_TRUE(WaitFor([] { return observed->seen.size() >= 2; }));
    // Exactly the two messages, in order: the first was neither lost nor delivered twice.
    EXPECT_EQ(SeenNumbers(), (std::vector<int32_t>{kMsgForm, kMsgNewTransaction}));
    EXPECT_EQ(observed->seen[0].params[kP24ResExitType], "0");
  }
}

TEST_F(TerminalLinkTest, MalformedMessageIsRefusedAndNotDelivered) {
  ASSERT_EQ(Connect(), kRbaOk);
  // The payload is framed correctly but is not a message. The library answers with
  // kStatusMalformed and does not pass it on.
  EXPECT_EQ(peer_->SendPayload("not a message"), wire::kStatusMalformed);
  // A valid message after it still arrives, so the link keeps reading after the refusal.
  ASSERT_EQ(peer_->Send(Msg(kMsgNewTransaction)), 0);
  ASSERT_TRUE(WaitFor([] { return !observed->seen.empty(); }));
  EXPECT_EQ(SeenNumbers(), std::vector<int32_t>{kMsgNewTransaction});
}

TEST_F(TerminalLinkTest, ImmediateAnswerNobodyWaitsForIsDropped) {
  ASSERT_EQ(Connect(), kRbaOk);
  // An answer to message 7 arrives when no one asked for it.
  ASSERT_EQ(peer_->Send(Msg(kMsgUnitData, {{kP07ResDevice, "iPP350"}})), 0);
  // The following message proves the link kept reading after dropping the answer.
  ASSERT_EQ(peer_->Send(Msg(kMsgNewTransaction)), 0);
  ASSERT_TRUE(WaitFor([] { return !observed->seen.empty(); }));
  EXPECT_EQ(SeenNumbers(), std::vector<int32_t>{kMsgNewTransaction});
  // The drop is logged with the message number.
  EXPECT_TRUE(LogContains("answer to message 7 dropped"));
  // Nor does it become the host thread's answer.
  EXPECT_EQ(layer.RBA_SDK_GetParamLen(kP07ResDevice), kRbaParamNotFound);
}

TEST_F(TerminalLinkTest, LinkDroppedDuringAnImmediateWaitFailsItAndLaterMessages) {
  peer_->SetResponder([](ScriptedPeer& peer, const wire::Message& m) {
    // The peer closes the connection as soon as message 7 arrives, so the caller waiting for the
    // answer must be woken.
    if (m.number == kMsgUnitData) peer.Drop();
  });
  ASSERT_EQ(Connect(), kRbaOk);
  // The wait ends with kRbaNotConnected rather than running to its bound.
  EXPECT_EQ(layer.RBA_SDK_ProcessMessage(kMsgUnitData), kRbaNotConnected);
  // The loss raises the disconnect notification exactly once.
  ASSERT_TRUE(WaitFor([] { return observed->disconnected == 1; }));
  EXPECT_EQ(layer.RBA_SDK_ProcessMessage(kMsgAmount), kRbaNotConnected);
  EXPECT_TRUE(LogContains("dropped"));
}

TEST_F(TerminalLinkTest, CallbackMayDisconnectAndTheLayerConnectsAgain) {
  // OnMessage will call Disconnect on the link's own thread, and that call must return kRbaOk.
  observed->disconnectInCallback = true;
  ASSERT_EQ(Connect(), kRbaOk);
  ASSERT_EQ(peer_->Send(Msg(kMsgNewTransaction)), 0);
  ASSERT_TRUE(WaitFor([] { return observed->disconnected == 1; }));
  EXPECT_EQ(observed->callbackDisconnectStatus, kRbaOk);
  // Turned off before reconnecting, so messages on the new link do not disconnect it.
  observed->disconnectInCallback = false;
  ScriptedPeer second;
  second.SetResponder(AnswerImmediates);
  // The same layer, without a new Initialize, connects to a second peer on another port.
  ASSERT_EQ(layer.RBA_SDK_Connect(IpRecord("127.0.0.1", std::to_string(second.Port()))), kRbaOk);
  // Message 7 answered by the second peer shows the new link carries traffic.
  EXPECT_EQ(layer.RBA_SDK_ProcessMessage(kMsgUnitData), kRbaOk);
  EXPECT_EQ(layer.RBA_SDK_Disconnect(), kRbaOk);
}

TEST_F(TerminalLinkTest, ShutdownEndsTheLinkAndTheLayer) {
  ASSERT_EQ(Connect(), kRbaOk);
  ASSERT_TRUE(WaitFor([] { return observed->connected == 1; }));
  // Shutdown without an earlier Disconnect still ends the link. The disconnect notification has
  // fired by the time Shutdown returns.
  EXPECT_EQ(layer.RBA_SDK_Shutdown(), kRbaOk);
  EXPECT_EQ(observed->disconnected, 1);
  // After Shutdown, both messages and connects are refused until the layer is initialised again.
  EXPECT_EQ(layer.RBA_SDK_ProcessMessage(kMsgAmount), kRbaNotInitialized);
  EXPECT_EQ(Connect(), kRbaNotInitialized);
}

TEST_F(TerminalLinkTest, TerminalPortSettingReplacesTheRecordsPort) {
  peer_->SetResponder(AnswerImmediates);
  int status;
  {
    // The setting names the peer's port and replaces the record's "12000". It is only in force
    // during Connect; the link keeps the port it reached.
    test::ScopedSetting port("ZTINGENICO_TERMINAL_PORT", std::to_string(peer_->Port()));
    status = layer.RBA_SDK_Connect(IpRecord("127.0.0.1", "12000"));
  }
  ASSERT_EQ(status, kRbaOk);
  // Message 7 being answered shows the link went to the peer, not to port 12000.
  EXPECT_EQ(layer.RBA_SDK_ProcessMessage(kMsgUnitData), kRbaOk);
}

TEST_F(TerminalLinkTest, ThousandsOfMessagesEachWayWithoutLossOrRepeat) {
  constexpr int kCount = 3000;
  observed->readParams = {kP24ResButtonId};
  ASSERT_EQ(Connect(), kRbaOk);
  // The terminal thread sends kCount form messages while the host thread sends kCount amount
  // messages, so traffic flows both ways at once. The thread stops at the first failed send, so
  // the join cannot hang.
  std::thread terminal([this] {
    for (int i = 0; i < kCount; ++i)
      if (peer_->Send(Msg(kMsgForm, {{kP24ResButtonId, std::to_string(i)}})) != 0) return;
  });
  int failures = 0;
  for (int i = 0; i < kCount; ++i) {
    const std::string value = std::to_string(i);
    layer.RBA_SDK_SetParam(kP13ReqAmount, value.data(), static_cast<int32_t>(value.size()));
    if (layer.RBA_SDK_ProcessMessage(kMsgAmount) != kRbaOk) ++failures;
  }
  terminal.join();
  EXPECT_EQ(failures, 0);
  // Both directions must complete before the contents are compared.
  ASSERT_TRUE(peer_->WaitForReceived(kCount, kWaitMs));
  ASSERT_TRUE(WaitFor([] { return observed->seen.size() >= kCount; }));
  const std::vector<wire::Message> got = peer_->Received();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kCount));
  ASSERT_EQ(observed->seen.size(), static_cast<std::size_t>(kCount));
  // Entry i must carry the text of i in both directions, so any loss, repeat or reordering shows
  // up at its index.
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(*got[i].Find(kP13ReqAmount), std::to_string(i)) << "host to terminal, #" << i;
    ASSERT_EQ(observed->seen[i].params[kP24ResButtonId], std::to_string(i))
        << "terminal to host, #" << i;
  }
}

TEST_F(TerminalLinkTest, SerialLinkOverAPseudoTerminal) {
  // The test is skipped where the platform offers no pseudo-terminals.
  ZT_SKIP_WITHOUT_PSEUDO_TERMINALS();
  std::string slave, error;
  // The test keeps the master side for the peer and receives the slave side's path, which the
  // library then opens as its serial port.
  std::unique_ptr<platform::ByteStream> master(platform::OpenPseudoTerminal(&slave, &error));
  ASSERT_TRUE(master) << error;
  ScriptedPeer ptyPeer(std::move(master));
  ptyPeer.SetResponder(AnswerImmediates);
  observed->readParams = {kP24ResExitType};
  ASSERT_EQ(layer.RBA_SDK_Connect(SerialRecord(slave)), kRbaOk);
  ASSERT_EQ(layer.RBA_SDK_SetParam(kP29ReqVariableId, "401", 3), kRbaOk);
  ASSERT_EQ(layer.RBA_SDK_ProcessMessage(kMsgGetVariable), kRbaOk);
  EXPECT_EQ(ReadAnswerParam(kP29ResVariableData), "var401");
  // The binary value travels from the peer to the callback over the serial link.
  ASSERT_EQ(ptyPeer.Send(Msg(kMsgForm, {{kP24ResExitType, kBinaryValue}})), 0);
  ASSERT_TRUE(WaitFor([] { return !observed->seen.empty(); }));
  EXPECT_EQ(Hex(observed->seen[0].params[kP24ResExitType]), Hex(kBinaryValue));
  EXPECT_EQ(layer.RBA_SDK_Disconnect(), kRbaOk);
  // Disconnect returns only after the disconnect notification has run.
  EXPECT_EQ(observed->disconnected, 1);
}

TEST_F(TerminalLinkTest, ConnectFailuresGiveNegativeStatuses) {
  std::string error;
  // Listening on port 0 obtains a free port. Closing the listener then leaves a port where nobody
  // listens.
  std::unique_ptr<platform::Listener> closed(platform::ListenTcp("127.0.0.1", 0, &error));
  ASSERT_TRUE(closed) << error;
  const std::string freePort = std::to_string(closed->Port());
  closed.reset();  // nobody listens there now
  RbaCommSettings third{};
  third.interfaceCode = kInterfaceThird;
  RbaCommSettings unknown{};
  unknown.interfaceCode = 7;
  struct Case {
    RbaCommSettings record;
    int expected;
    const char* why;
  };
  const Case cases[] = {
      {third, kRbaUnsupportedInterface, "the third interface kind has no transport here"},
      {unknown, kRbaUnsupportedInterface, "unknown interface code"},
      {IpRecord("127.0.0.1", freePort), kRbaConnectFailed, "nobody listens"},
      {IpRecord("", "12000"), kRbaBadParameter, "no address"},
      {IpRecord("127.0.0.1", "12x"), kRbaBadParameter, "port text not a number"},
      {SerialRecord("/nonexistent/ttyZ9"), kRbaConnectFailed, "no such device"},
      {SerialRecord(""), kRbaBadParameter, "no port name"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layer.RBA_SDK_Connect(c.record), c.expected) << c.why;
  }
  // None of the failed connects raises a connect notification.
  EXPECT_EQ(observed->connected, 0);
  layer.RBA_SDK_Shutdown();
  // After Shutdown the layer refuses Connect until Initialize runs again.
  EXPECT_EQ(Connect(), kRbaNotInitialized) << "connect before initialisation";
}

// The link itself, with a short answer bound: an answer that comes too late is not taken for
// the next request, nor passed to the handler.
class RecordingHandler : public LinkHandler {
 public:
  void OnConnected() override {}
  // Keeps only the number of each message handed over, in arrival order.
  void OnMessage(wire::Message message) override {
    std::lock_guard<std::mutex> lock(mutex);
    messages.push_back(message.number);
  }
  void OnDisconnected() override {}
  // Each log line notifies logged, so WaitForLog re-checks its condition.
  void Log(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex);
    logs.push_back(text);
    logged.notify_all();
  }
  // Waits up to kWaitMs for a log line containing part, and returns false on timeout.
  bool WaitForLog(const std::string& part) {
    std::unique_lock<std::mutex> lock(mutex);
    return logged.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] {
      for (const std::string& line : logs)
        if (line.find(part) != std::string::npos) return true;
      return false;
    });
  }
  std::mutex mutex;
  std::condition_variable logged;
  std::vector<int32_t> messages;
  std::vector<std::string> logs;
};

TEST(TerminalLinkDirect, ImmediateAnswerTooLateTimesOutAndIsDropped) {
  ScriptedPeer peer;
  std::atomic<int> requests{0};
  std::mutex gate;
  std::condition_variable release;
  bool released = false;
  // The first request is answered only after the library has given up on it.
  peer.SetResponder([&](ScriptedPeer& p, const wire::Message& m) {
    // Only config-read requests get an answer. Every other message goes unanswered.
    if (m.number != kMsgConfigRead) return;
    // The first config read holds its answer until the test releases it after the library has
    // given up. Any later config read is answered at once with "second".
    if (++requests == 1) {
      std::unique_lock<std::mutex> lock(gate);
      // The hold is bounded by kWaitMs, so the peer cannot hang if the test stops early.
      release.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return released; });
      p.Send(Msg(kMsgConfigRead, {{kP61ResDataConfigParameter, "late"}}));
    } else {
      p.Send(Msg(kMsgConfigRead, {{kP61ResDataConfigParameter, "second"}}));
    }
  });
  std::string error;
  std::unique_ptr<platform::ByteStream> stream(
      platform::ConnectTcp("127.0.0.1", peer.Port(), kConnectTimeoutMs, &error));
  ASSERT_TRUE(stream) << error;
  RecordingHandler handler;
  // The link runs over the raw TCP stream with the recording handler. Start begins its work, and
  // Stop below ends it.
  Link link(std::move(stream), &handler, "peer");
  link.Start();
  wire::Message answer;
  // With a 50 ms bound and the peer holding its answer, the request times out.
  EXPECT_EQ(link.Request(Msg(kMsgConfigRead), 50, &answer), kRbaTimeout);
  {
    std::lock_guard<std::mutex> lock(gate);
    released = true;
  }
  // Releasing only after the timeout makes the first answer arrive when no request is waiting.
  release.notify_all();
  // The late answer arrives while nobody waits; the second request gets its own answer.
  ASSERT_TRUE(handler.WaitForLog("answer to message 61 dropped"));
  // A new-transaction message goes to the handler, giving its message list a known entry to
  // compare against.
  ASSERT_EQ(peer.Send(Msg(kMsgNewTransaction)), 0);
  EXPECT_EQ(link.Request(Msg(kMsgConfigRead), kWaitMs, &answer), kRbaOk);
  ASSERT_NE(answer.Find(kP61ResDataConfigParameter), nullptr);
  // The second request receives "second", not the late "late".
  EXPECT_EQ(*answer.Find(kP61ResDataConfigParameter), "second");
  link.Stop();
  // The handler saw only the new transaction, so the late answer was not passed to it.
  EXPECT_EQ(handler.messages, std::vector<int32_t>{kMsgNewTransaction});
}

}  // namespace
}  // namespace zt

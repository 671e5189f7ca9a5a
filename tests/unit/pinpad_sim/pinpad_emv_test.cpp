// The EMV dialogue the simulated card plays: 33.02 and 33.03 after 33.00 (or straight after a
// contactless read), 33.05 after the host's 33.04, and the ways a card or customer ends it early.
#include <gtest/gtest.h>

#include "emv_data.h"
#include "platform/platform.h"
#include "terminal_library/message_catalogue.h"
#include "wire_client.h"

namespace zt::sim::test {
namespace {

// Drives the simulated card through a dialogue on the fixture's client_ link and remembers
// messages it read, so tests can check tags after counting message numbers.
class PinpadEmvDialogue : public SimulatorTest {
 protected:
  // A string starting with { is loaded as inline scenario JSON and anything else as a scenario
  // name; an empty string yields its terminating null here and takes the named route.
  void Load(const std::string& json) {
    std::string error;
    ASSERT_TRUE(json[0] == '{' ? sim_->LoadScenarioJson(json, &error)
                               : sim_->LoadScenario(json, &error))
        << error;
  }
  // Amount and card read; for a contact card also 33.00.
  void Insert(bool contact) {
    ASSERT_EQ(0, client_.Send(Msg(kMsgAmount, {{kP13ReqAmount, "000001250"}})));
    ASSERT_EQ(0, client_.Send(Msg(kMsgCardRead, {{kP23ReqPromptText, "Insert card"}})));
    // The card read answer is taken off the link here, so Next afterwards sees only what the EMV
    // dialogue sends.
    wire::Message read;
    ASSERT_TRUE(client_.NextOf(kMsgCardRead, &read));
    if (contact) {
      ASSERT_EQ(0, client_.Send(Msg(kMsgEmv3300, {{kP3300ReqStatus, "00"}})));
    }
  }
  // The host's answer to the card.
  void Answer(const std::string& code) {
    // The host answer pairs tag 1004 set to "1" with the response code under test in 8A.
    ASSERT_EQ(0, client_.Send(Msg(kMsgEmv3304, {{kP3304ReqStatus, "00"}},
                                  {{kTag1004Flag, "1"}, {kTag8AAuthResponseCode, code}})));
  }
  // Reads up to count messages and stops at the first Next that fails, so a shorter vector shows a
  // message that never came. last_ ends on the final message read and first_ on the latest 33.02,
  // and both keep their values across calls and across rows of a table.
  std::vector<std::int32_t> Next(int count) {
    std::vector<std::int32_t> numbers;
    for (int i = 0; i < count; ++i) {
      wire::Message m;
      if (!client_.Next(&m)) break;
      last_ = m;
      if (m.number == kMsgEmv3302) first_ = m;
      numbers.push_back(m.number);
    }
    return numbers;
  }
  wire::Message first_, last_;
};

TEST_F(PinpadEmvDialogue, ContactChipFullDialogue) {
  Load("chip");
  Insert(true);
  EXPECT_EQ((std::vector<std::int32_t>{kMsgEmv3302, kMsgEmv3303}), Next(2));
  // Track 2 equivalent: PAN, "D", expiry, service code, discretionary data, F filler.
  EXPECT_EQ("4111111111111111D29122011234567F",
            BytesToUpperHex(Tag(first_, kTag57Track2Equivalent)));
  // Insert's amount 000001250 comes back as twelve digits, 000000001250.
  EXPECT_EQ("000000001250", BytesToUpperHex(Tag(first_, kTag9F02Amount)));
  EXPECT_EQ(kCidArqc, BytesToUpperHex(Tag(first_, kTag9F27CryptogramInfo)));
  EXPECT_EQ("TEST/VISA", Tag(first_, kTag5F20CardholderName));
  Answer("00");
  EXPECT_EQ((std::vector<std::int32_t>{kMsgEmv3305}), Next(1));
  EXPECT_EQ("00", Tag(last_, kTag8AAuthResponseCode));
  EXPECT_EQ(kCidTc, BytesToUpperHex(Tag(last_, kTag9F27CryptogramInfo)));
}

TEST_F(PinpadEmvDialogue, FinalDecisionFollowsHostAndCard) {
  struct Row {
    const char* scenario;
    const char* hostCode;
    const char* cid;
    const char* why;
  };
  // Each row reloads its scenario on the same link and replays the whole dialogue; the final
  // cryptogram follows the host code unless the scenario makes the card decline an approval.
  const Row rows[] = {
      {"chip", "00", kCidTc, "host approves, card approves"},
      {"chip", "05", kCidAac, "host declines"},
      {R"({"card": {"kind": "chip", "cardDeclines": true}})", "00", kCidAac,
       "card declines what the host approved"},
  };
  for (const Row& r : rows) {
    Load(r.scenario);
    Insert(true);
    // Only the count of the two opening messages matters here; their content is checked in the
    // first test.
    ASSERT_EQ(2u, Next(2).size()) << r.why;
    Answer(r.hostCode);
    ASSERT_EQ((std::vector<std::int32_t>{kMsgEmv3305}), Next(1)) << r.why;
    EXPECT_EQ(r.cid, BytesToUpperHex(Tag(last_, kTag9F27CryptogramInfo))) << r.why;
  }
}

// A contactless read starts the dialogue with no 33.00, and the entry mode comes back as the byte
// 07.
TEST_F(PinpadEmvDialogue, ContactlessNeedsNo3300) {
  Load("contactless");
  Insert(false);
  EXPECT_EQ((std::vector<std::int32_t>{kMsgEmv3302, kMsgEmv3303}), Next(2));
  EXPECT_EQ("07", BytesToUpperHex(Tag(first_, kTag9F39EntryMode)));
}

TEST_F(PinpadEmvDialogue, ReportsTheThinkTimeOfEveryAnswerItSentLate) {
  Load(R"({"card": {"kind": "contactless"}, "customer": {"thinkTimeMs": 200}})");
  // Delays recorded earlier are cleared, so only the three answers below are counted.
  sim_->ClearAnswerDelays();
  Insert(false);
  EXPECT_EQ((std::vector<std::int32_t>{kMsgEmv3302, kMsgEmv3303}), Next(2));
  const auto delays = sim_->AnswerDelays();
  ASSERT_EQ(delays.size(), 3u) << "the card, 33.02 and 33.03";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(delays[i].from, delays[0].from) << "all three follow the card read";
    // Each delay is measured from the card read, not from the answer before it: with a 200 ms
    // think time the gaps are Scaled(200), Scaled(400) and Scaled(600).
    EXPECT_EQ(delays[i].due - delays[i].from, platform::Scaled(200 * (i + 1))) << i;
  }
  sim_->ClearAnswerDelays();
  EXPECT_TRUE(sim_->AnswerDelays().empty());
}

TEST_F(PinpadEmvDialogue, SwipedCardIgnores3300) {
  Load("visa-swipe");
  Insert(true);
  wire::Message m;
  // Insert(true) still sends 33.00, but a swiped card answers nothing within 300 ms.
  EXPECT_FALSE(client_.Next(&m, 300)) << "sent " << m.number;
}

TEST_F(PinpadEmvDialogue, EarlyEndings) {
  struct Row {
    const char* scenario;
    std::vector<std::int32_t> messages;
    std::uint32_t tag;
    std::string value;  // of `tag` in the last message
    const char* why;
  };
  const Row rows[] = {
      {R"({"card": {"kind": "chip", "errorCode": "CEXP"}})",
       {kMsgEmv3305},
       kTag1010ErrorCode,
       "CEXP",
       "terminal error before going online"},
      {R"({"card": {"kind": "chip", "offlineDecision": "Y3"}})",
       {kMsgEmv3302, kMsgEmv3305},
       kTag8AAuthResponseCode,
       "Y3",
       "offline decision in place of 33.03"},
      {R"({"card": {"kind": "chip"}, "faults": {"removeCardAt": "3303"}})",
       {kMsgEmv3302, kMsgCardStatus},
       0,
       "",
       "card pulled before 33.03"},
      {R"({"card": {"kind": "chip"}, "faults": {"cancel": "3303"}})",
       {kMsgEmv3302, kMsgNewTransaction},
       0,
       "",
       "customer cancels on the terminal"},
  };
  for (const Row& r : rows) {
    Load(r.scenario);
    Insert(true);
    // Asking for exactly as many messages as expected makes a missing one show up as a shorter
    // vector.
    EXPECT_EQ(r.messages, Next(static_cast<int>(r.messages.size()))) << r.why;
    // A tag of 0 marks rows whose last message has no tag to check.
    if (r.tag != 0) {
      EXPECT_EQ(r.value, Tag(last_, r.tag)) << r.why;
    }
    // The card-pulled row ends with a card status message that must report R.
    if (last_.number == kMsgCardStatus) {
      EXPECT_EQ("R", Param(last_, kP09ResCardStatus)) << r.why;
    }
    // Nothing follows: the dialogue is over, and a 33.04 now is not answered.
    Answer("00");
    wire::Message extra;
    EXPECT_FALSE(client_.Next(&extra, 300)) << r.why << ": sent " << extra.number;
  }
}

TEST_F(PinpadEmvDialogue, TagOverridesReplaceAddAndRemove) {
  // Overrides are keyed by message 3302 and tag: null removes tag 57 so Tag reports <absent>, a
  // hex string replaces 9F27, and DF01, which the card lacks, is added.
  Load(R"({"card": {"kind": "chip", "tags": {"3302": {"57": null, "9F27": "40", "DF01": "AB"}}}})");
  Insert(true);
  ASSERT_EQ(2u, Next(2).size());
  EXPECT_EQ("<absent>", Tag(first_, kTag57Track2Equivalent));
  EXPECT_EQ("40", BytesToUpperHex(Tag(first_, kTag9F27CryptogramInfo)));
  EXPECT_EQ("AB", BytesToUpperHex(Tag(first_, 0xDF01)));
}

}  // namespace
}  // namespace zt::sim::test

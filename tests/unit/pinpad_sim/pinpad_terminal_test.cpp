// What the simulated terminal answers: immediate answers, its state (configuration, variables,
// files), and the customer's answers to prompts as the scenarios describe them.
#include <gtest/gtest.h>

#include <cstdio>

#include "terminal_library/message_catalogue.h"
#include "terminal_state.h"
#include "support/hex_text.h"
#include "wire_client.h"

namespace zt::sim::test {
namespace {

using zt::test::Hex;

using PinpadTerminal = SimulatorTest;

// Runs on the fixture's default visa-swipe simulator. The device, application version and
// manufacturing serial are fixed values, while the unit serial and kernel type only have to be
// present.
TEST_F(PinpadTerminal, UnitDataAnswerCarriesTheTerminalIdentity) {
  wire::Message a;
  ASSERT_TRUE(client_.Request(Msg(kMsgUnitData), &a));
  EXPECT_EQ("Lane/3000", Param(a, kP07ResDevice));
  EXPECT_EQ("5.08.05-0011", Param(a, kP07ResApplicationVersion));
  EXPECT_EQ("80012345601234", Param(a, kP07ResManufacturingSerialNumber));
  EXPECT_NE("<absent>", Param(a, kP07ResUnitSerialNumber));
  EXPECT_NE("<absent>", Param(a, kP07ResEmvDcKernelType));

  // The card-present flow behaves by model and version: a scenario sets them.
  std::string error;
  // Loads the scenario into the running simulator, and the next unit-data answer already reports
  // the new model and version.
  ASSERT_TRUE(
      sim_->LoadScenarioJson(R"({"terminal": {"model": "iPP320", "appVersion": "232e"}})", &error))
      << error;
  ASSERT_TRUE(client_.Request(Msg(kMsgUnitData), &a));
  EXPECT_EQ("iPP320", Param(a, kP07ResDevice));
  EXPECT_EQ("232e", Param(a, kP07ResApplicationVersion));
}

// Group 0091, index 0001 reads "1" until it is written. After a write of "2", both the read-back
// answer and the simulator's own Config show "2", and the answer echoes the group and index.
TEST_F(PinpadTerminal, ConfigurationWriteThenReadBack) {
  wire::Message a;
  ASSERT_TRUE(client_.Request(
      Msg(kMsgConfigRead, {{kP61ReqGroupNum, "0091"}, {kP61ReqIndexNum, "0001"}}), &a));
  EXPECT_EQ("1", Param(a, kP61ResDataConfigParameter)) << "encryption setting by default";

  // Uses Send, not Request, because only the acknowledgement status of the write is checked.
  ASSERT_EQ(0, client_.Send(Msg(kMsgConfigWrite, {{kP60ReqGroupNum, "0091"},
                                                  {kP60ReqIndexNum, "0001"},
                                                  {kP60ReqDataConfigParameter, "2"}})));
  ASSERT_TRUE(client_.Request(
      Msg(kMsgConfigRead, {{kP61ReqGroupNum, "0091"}, {kP61ReqIndexNum, "0001"}}), &a));
  EXPECT_EQ("0091", Param(a, kP61ResGroupNum));
  EXPECT_EQ("0001", Param(a, kP61ResIndexNum));
  EXPECT_EQ("2", Param(a, kP61ResDataConfigParameter));
  EXPECT_EQ("2", sim_->Config("0091", "0001"));
}

// Uses TerminalState directly, with no link. Every AID record from 1 to kAidRecords must have one
// of the five listed lengths.
TEST(PinpadTerminalState, AidTableHasTheEditableRecordLengths) {
  TerminalState state;
  for (int i = 1; i <= kAidRecords; ++i) {
    char index[8];
    // "%04d" turns 1 into "0001", the same four-digit form as the group and index strings above;
    // the 8-byte buffer fits four digits and the terminator.
    std::snprintf(index, sizeof index, "%04d", i);
    const std::size_t length = state.Config(kAidGroup, index).size();
    EXPECT_TRUE(length == 28 || length == 42 || length == 46 || length == 48 || length == 62)
        << "record " << index << " has " << length << " characters";
  }
}

// The write is only acknowledged here, yet the value is already visible in the simulator's state.
// The get-variable answer echoes both the id and the data.
TEST_F(PinpadTerminal, VariableWriteThenRead) {
  ASSERT_EQ(0, client_.Send(Msg(kMsgSetVariable, {{kP28ReqResponseType, "9"},
                                                  {kP28ReqVariableId, "000112"},
                                                  {kP28ReqVariableData, "Total: 12.50"}})));
  EXPECT_EQ("Total: 12.50", sim_->Variable("000112"));
  wire::Message a;
  ASSERT_TRUE(client_.Request(Msg(kMsgGetVariable, {{kP29ReqVariableId, "000112"}}), &a));
  EXPECT_EQ("000112", Param(a, kP29ResVariableId));
  EXPECT_EQ("Total: 12.50", Param(a, kP29ResVariableData));
}

// Escapes as the library does before it cuts a file into packets.
std::string Escape(const std::string& bytes) {
  // Builds the escaped form one input byte at a time; every byte it emits is 0x20 or higher.
  std::string out;
  for (unsigned char b : bytes) {
    // A literal 0xFF is doubled so it cannot be read as the start of an escape.
    if (b == 0xFF) {
      out += "\xFF\xFF";
    } else if (b < 0x20) {
      out.push_back('\xFF');
      out.push_back(static_cast<char>(b + 0x20));
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  return out;
}

// Builds one file-write packet. Only the type, segment, name and data vary, and the remaining
// fields are sent with fixed values. The tests below use type "0" for a lone packet and "1", "2"
// and "3" for first, middle and last, and give the name only in the first packet.
wire::Message FilePacket(const std::string& type, const std::string& segment,
                         const std::string& name, const std::string& data) {
  return Msg(kMsgFileWrite, {{kP62ReqPacketType, type},
                             {kP62ReqParam330, "8"},
                             {kP62ReqSegmentNumber, segment},
                             {kP62ReqParam332, "0000"},
                             {kP62ReqParam333, "0"},
                             {kP62ReqParam334, "0"},
                             {kP62ReqFileName, name},
                             {kP62ReqData, data}});
}

// Keeps the default visa-swipe setup from SimulatorTest.
class PinpadFileWrite : public SimulatorTest {
 protected:
  // Every byte value, so each escape form occurs.
  static std::string AllBytes() {
    std::string file;
    // Every value from 0 to 255, then the 10-byte tail, gives a file of 266 bytes. This includes
    // the control bytes 0x00 to 0x1F, which are escaped, and 0xFF, which is doubled.
    for (int i = 0; i < 256; ++i) file.push_back(static_cast<char>(i));
    return file + "form tail\n";
  }
};

TEST_F(PinpadFileWrite, ThreePacketsAreReassembledAndUnescapedByteForByte) {
  const std::string file = AllBytes();
  const std::string escaped = Escape(file);
  // Cut inside escape pairs: the first cut falls between 0xFF and its second byte.
  const std::size_t cut1 = 1, cut2 = escaped.size() - 5;
  ASSERT_EQ('\xFF', escaped[0]);
  wire::Message a;
  ASSERT_TRUE(client_.Request(FilePacket("1", "01", "FORM.K3Z", escaped.substr(0, cut1)), &a));
  EXPECT_EQ("0", Param(a, kP62ResStatus));
  ASSERT_TRUE(client_.Request(FilePacket("2", "02", "", escaped.substr(cut1, cut2 - cut1)), &a));
  EXPECT_EQ("0", Param(a, kP62ResStatus));
  ASSERT_TRUE(client_.Request(FilePacket("3", "03", "", escaped.substr(cut2)), &a));
  EXPECT_EQ("0", Param(a, kP62ResStatus));
  // The reported length counts unescaped bytes (266), not the longer escaped data that was sent.
  EXPECT_EQ(std::to_string(file.size()), Param(a, kP62ResFileLength));
  ASSERT_TRUE(sim_->HasFile("FORM.K3Z"));
  EXPECT_EQ(Hex(file), Hex(sim_->File("FORM.K3Z")));
}

// A type "0" packet is stored at once. The tab escapes to FF 29, and the answer reports the three
// unescaped bytes.
TEST_F(PinpadFileWrite, SingleFormIsStoredAtOnce) {
  wire::Message a;
  ASSERT_TRUE(client_.Request(FilePacket("0", "01", "MSG.K3Z", Escape("a\tb")), &a));
  EXPECT_EQ("0", Param(a, kP62ResStatus));
  EXPECT_EQ("3", Param(a, kP62ResFileLength));
  EXPECT_EQ("a\tb", sim_->File("MSG.K3Z"));
}

// The refusal is set up so that the second file write is acknowledged with kRefusedStatus. The
// last packet is then answered with kFileStatusFailed, and no file by that name exists.
TEST_F(PinpadFileWrite, RefusedMiddlePacketLeavesNoFile) {
  sim_->RefuseMessage(kMsgFileWrite, kRefusedStatus, 2);
  wire::Message a;
  ASSERT_TRUE(client_.Request(FilePacket("1", "01", "HOLE.K3Z", "aaaa"), &a));
  // Send returns the acknowledgement status; Request is not used because it fails on any nonzero
  // status.
  EXPECT_EQ(kRefusedStatus, client_.Send(FilePacket("2", "02", "", "bbbb")));
  ASSERT_TRUE(client_.Request(FilePacket("3", "03", "", "cccc"), &a));
  EXPECT_EQ(kFileStatusFailed, Param(a, kP62ResStatus));
  EXPECT_FALSE(sim_->HasFile("HOLE.K3Z"));
}

// UnescapeFileData reverses Escape. Output is compared only for rows that succeed, since a failing
// row promises no output.
TEST(PinpadFileEscape, UnescapeTable) {
  struct Row {
    std::string escaped;
    bool ok;
    std::string bytes;
    const char* why;
  };
  const Row rows[] = {
      {"plain", true, "plain", "bytes from 0x20 stand for themselves"},
      {std::string("\xFF\xFF", 2), true, std::string("\xFF", 1), "doubled escape is 0xFF"},
      {std::string("\xFF\x20\xFF\x2A", 4), true, std::string("\x00\x0A", 2), "b - 0x20"},
      {std::string("ab\xFF", 3), false, "", "data ends inside an escape"},
      {std::string("\xFF\x05", 2), false, "", "an escape below 0x20 yields no byte"},
  };
  for (const Row& r : rows) {
    std::string out;
    EXPECT_EQ(r.ok, UnescapeFileData(r.escaped, &out)) << r.why;
    if (r.ok) {
      EXPECT_EQ(Hex(r.bytes), Hex(out)) << r.why;
    }
  }
}

TEST_F(PinpadTerminal, ChipFlagOf3301FollowsTheCard) {
  struct Row {
    const char* scenario;
    const char* expected;
  };
  const Row rows[] = {
      {"chip", "I"}, {"quickchip", "I"}, {"visa-swipe", "<absent>"}, {"contactless", "<absent>"}};
  for (const Row& r : rows) {
    std::string error;
    ASSERT_TRUE(sim_->LoadScenario(r.scenario, &error)) << error;
    wire::Message a;
    ASSERT_TRUE(client_.Request(Msg(kMsgEmv3301, {{kP3301ReqStatus, "00"}}), &a));
    EXPECT_EQ(r.expected, Param(a, kP3301ResChipCard)) << r.scenario;
  }
}

// A row's scenario is either a built-in name or inline JSON, told apart by a leading '{'. The card
// source letter follows the card kind. A plain cancel fault gives exit type 2 with no card data,
// and the object form sets its own exit type, here 9.
TEST_F(PinpadTerminal, CardReadAnswersByScenario) {
  struct Row {
    const char* scenario;
    std::int32_t request;
    std::string exit, source, track1, track2;
    const char* why;
  };
  const Row rows[] = {
      {"visa-swipe", kMsgCardRead, "0", "M", "%B4111111111111111^TEST/VISA^2912101",
       ";4111111111111111=291210110000000000?", "swiped tracks"},
      {"keyed", kMsgCardRead, "0", "H", "<absent>",
       ";371449635398431=29120000000"
       "1234",
       "keyed: the CVV starts 11 characters after the '='"},
      {"chip", kMsgCardRead, "0", "S", "<absent>", "<absent>", "inserted chip: no tracks"},
      {"contactless", kMsgCardRead, "0", "E", "<absent>", "<absent>", "contactless EMV"},
      {"quickchip", kMsgCardRead, "0", "Q", "<absent>", "<absent>", "Quick Chip"},
      {R"({"faults": {"cancel": "cardRead"}})", kMsgCardRead, "2", "<absent>", "<absent>",
       "<absent>", "cancel: exit type 2 and nothing else"},
      {R"({"faults": {"cancel": {"cardRead": "9"}}})", kMsgCardRead, "9", "<absent>", "<absent>",
       "<absent>", "decline exit type"},
  };
  for (const Row& r : rows) {
    std::string error;
    const std::string name = r.scenario;
    ASSERT_TRUE(name[0] == '{' ? sim_->LoadScenarioJson(name, &error)
                               : sim_->LoadScenario(name, &error))
        << error;
    ASSERT_EQ(0, client_.Send(Msg(r.request, {{kP23ReqPromptText, "Please swipe card"}})));
    wire::Message a;
    ASSERT_TRUE(client_.NextOf(kMsgCardRead, &a)) << r.why;
    EXPECT_EQ(r.exit, Param(a, kP23ResExitType)) << r.why;
    EXPECT_EQ(r.source, Param(a, kP23ResCardSource)) << r.why;
    // The swiped track 1 expected here is exactly 36 characters, so it is compared whole against
    // the start of the answer; "<absent>" is shorter and is compared whole as well.
    EXPECT_EQ(r.track1.substr(0, 36), Param(a, kP23ResTrack1).substr(0, 36)) << r.why;
    EXPECT_EQ(r.track2, Param(a, kP23ResTrack2)) << r.why;
    // The display shows the prompt text of the card-read request.
    EXPECT_EQ("Please swipe card", sim_->Display());
    // Quick Chip sends its 33.05 right behind the card read.
    if (name == "quickchip") {
      wire::Message result;
      ASSERT_TRUE(client_.NextOf(kMsgEmv3305, &result));
      EXPECT_EQ("Z3", Tag(result, 0x8A));
      EXPECT_NE("<absent>", Tag(result, 0x57));
    }
    // Each row ends with an offline message, whose answer must echo reason code 1111 before the
    // next row loads its scenario.
    sim_->ClearReceived();
    ASSERT_EQ(0, client_.Send(Msg(kMsgOffline, {{kP00ReqReasonCode, "1111"}})));
    ASSERT_TRUE(client_.NextOf(kMsgOffline, &a));
    EXPECT_EQ("1111", Param(a, kP00ResReasonCode));
  }
}

// Uses the default visa-swipe card 4111111111111111. Its first six and last four digits join to
// "4111111111", the expiry is 2912, and the full number must not appear anywhere in the track.
TEST_F(PinpadTerminal, SecondCardReadFormCarriesTheEncryptedTrack) {
  ASSERT_EQ(0, client_.Send(Msg(kMsgCardReadSecondForm, {{kP87ReqPromptText, "Swipe"}})));
  wire::Message a;
  ASSERT_TRUE(client_.NextOf(kMsgCardReadSecondForm, &a));
  EXPECT_EQ("0", Param(a, kP87ResExitType));
  const std::string track3 = Param(a, kP87ResTrack3);
  ASSERT_GT(track3.size(), 20u);
  // Characters 0-5 and 6-9 are the PAN's first six and last four, 13-16 the expiry.
  EXPECT_EQ("4111111111", track3.substr(0, 10));
  EXPECT_EQ("2912", track3.substr(13, 4));
  EXPECT_EQ(std::string::npos, track3.find("4111111111111111"));
}

// The customer section gives the PIN, ZIP and button that answer the prompts. PIN data is 36
// characters and its first 16 must not hold the PIN in the clear. The numeric prompt is answered
// with the ZIP.
TEST_F(PinpadTerminal, PinZipAndFormAnswers) {
  std::string error;
  ASSERT_TRUE(sim_->LoadScenarioJson(
      R"({"customer": {"pin": "4321", "zip": "94105", "button": "btnf2"}})", &error));
  ASSERT_EQ(0, client_.Send(Msg(kMsgPinEntry, {{kP31ReqCustomerAccountPrefix, "D"},
                                               {kP31ReqPromptIndex, "14"},
                                               {kP31ReqAccountNumber, "4111111111111111"}})));
  wire::Message a;
  ASSERT_TRUE(client_.NextOf(kMsgPinEntry, &a));
  EXPECT_EQ("0", Param(a, kP31ResStatus));
  const std::string pinData = Param(a, kP31ResPinData);
  ASSERT_EQ(36u, pinData.size());
  EXPECT_EQ(std::string::npos, pinData.substr(0, 16).find("4321")) << "PIN in the clear";

  ASSERT_EQ(0, client_.Send(Msg(kMsgNumericInput, {{kP21ReqPromptIndex, "249"}})));
  ASSERT_TRUE(client_.NextOf(kMsgNumericInput, &a));
  EXPECT_EQ("0", Param(a, kP21ResExitType));
  EXPECT_EQ("94105", Param(a, kP21ResInputData));

  // The form's elements are repeated kind, id and value parameters in order. The answer carries
  // the scenario's button btnf2, not the btnf1 the form offers, and the display takes the text
  // element's value.
  ASSERT_EQ(0, client_.Send(Msg(kMsgForm, {{kP24ReqFormName, "PAY2.K3Z"},
                                           {kP24ReqElementKind, "T"},
                                           {kP24ReqElementId, "TPROMPT6"},
                                           {kP24ReqElementValue, "Pay with"},
                                           {kP24ReqElementKind, "B"},
                                           {kP24ReqElementId, "btnf1"},
                                           {kP24ReqElementValue, "Credit"}})));
  ASSERT_TRUE(client_.NextOf(kMsgForm, &a));
  EXPECT_EQ("0", Param(a, kP24ResExitType));
  EXPECT_EQ("btnf2", Param(a, kP24ResButtonId));
  EXPECT_EQ("Pay with", sim_->Display());
}

// In the object form of cancel, each prompt gets its own value: the PIN answer has status 1 and no
// PIN data, and the numeric prompt has exit type 9.
TEST_F(PinpadTerminal, CancelledPinAndZipAnswerWithTheirExitTypes) {
  std::string error;
  ASSERT_TRUE(sim_->LoadScenarioJson(R"({"faults": {"cancel": {"pin": "1", "zip": "9"}}})", &error))
      << error;
  ASSERT_EQ(0, client_.Send(Msg(kMsgPinEntry, {{kP31ReqAccountNumber, "4111111111111111"}})));
  wire::Message a;
  ASSERT_TRUE(client_.NextOf(kMsgPinEntry, &a));
  EXPECT_EQ("1", Param(a, kP31ResStatus));
  EXPECT_EQ("<absent>", Param(a, kP31ResPinData));
  ASSERT_EQ(0, client_.Send(Msg(kMsgNumericInput)));
  ASSERT_TRUE(client_.NextOf(kMsgNumericInput, &a));
  EXPECT_EQ("9", Param(a, kP21ResExitType));
}

// This form is acknowledged but never answered within 300 ms, yet it still updates the display.
// `a.number` is printed only if an answer wrongly came.
TEST_F(PinpadTerminal, MessageDisplayFormGetsNoAnswer) {
  ASSERT_EQ(0, client_.Send(Msg(kMsgForm, {{kP24ReqFormName, "MSG.K3Z"},
                                           {kP24ReqElementKind, "T"},
                                           {kP24ReqElementId, "PROMPTLINE1"},
                                           {kP24ReqElementValue, "Processing..."}})));
  wire::Message a;
  EXPECT_FALSE(client_.Next(&a, 300)) << "answered with " << a.number;
  EXPECT_EQ("Processing...", sim_->Display());
}

// A prompt listed in noAnswer is acknowledged but gets no answer within 300 ms.
TEST_F(PinpadTerminal, NoAnswerFaultLeavesThePromptOpen) {
  std::string error;
  ASSERT_TRUE(sim_->LoadScenarioJson(R"({"faults": {"noAnswer": ["pin"]}})", &error)) << error;
  ASSERT_EQ(0, client_.Send(Msg(kMsgPinEntry, {{kP31ReqAccountNumber, "4111111111111111"}})));
  wire::Message a;
  EXPECT_FALSE(client_.Next(&a, 300)) << "answered with " << a.number;
}

// One entry is triggered by the card read and carries no params, yet the simulator fills in its
// serial number and MAC address. The other is keyed to message 7, which is the unit-data request
// sent below, and carries the given raw text. NextOf skips the ordinary answers that arrive in
// between.
TEST_F(PinpadTerminal, ScenarioSendsMessagesOfItsOwn) {
  std::string error;
  ASSERT_TRUE(sim_->LoadScenarioJson(R"({"send": [
      {"after": "cardRead", "message": 58},
      {"after": 7, "message": 141, "params": {"761": "RAW-ANSWER"}}]})",
                                     &error))
      << error;
  ASSERT_EQ(0, client_.Send(Msg(kMsgCardRead, {{kP23ReqPromptText, "Swipe"}})));
  wire::Message m;
  ASSERT_TRUE(client_.NextOf(kMsgTerminalIdentity, &m));
  EXPECT_EQ("80012345601234", Param(m, kP58ResSerialNumber)) << "identity filled in";
  EXPECT_EQ("00:1A:2B:3C:4D:5E", Param(m, kP58ResMacAddress));

  ASSERT_EQ(0, client_.Send(Msg(kMsgUnitData)));
  ASSERT_TRUE(client_.NextOf(kMsgRawResponse, &m));
  EXPECT_EQ("RAW-ANSWER", Param(m, kPRawPinpadResponseData));
}

}  // namespace
}  // namespace zt::sim::test

// Scenario files and the journal: bad scenarios are refused with a reason, and nothing the
// simulator writes about messages holds card data.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "message_journal.h"
#include "scenario.h"
#include "support/work_dir.h"
#include "terminal_library/message_catalogue.h"
#include "wire_client.h"

namespace zt::sim::test {
namespace {

TEST(PinpadScenario, BuiltInsParse) {
  for (const std::string& name : BuiltInScenarioNames()) {
    Scenario s;
    std::string error;
    EXPECT_TRUE(ParseScenario(BuiltInScenarioJson(name), &s, &error)) << name << ": " << error;
    EXPECT_EQ(name, s.name);
  }
}

// Each row pairs a malformed scenario with a word its refusal must contain, so the error points at
// the culprit: a misspelt "pinn" must be named in full as "customer.pinn", a bad tag by its id
// such as "9F27" or "XYZ", and a send entry that lacks its trigger must mention "after".
TEST(PinpadScenario, BadScenariosAreRefusedWithTheField) {
  struct Row {
    const char* json;
    const char* mentions;
  };
  const Row rows[] = {
      {"{", "JSON"},
      {R"({"card": {"pan": "4111-1111"}})", "card.pan"},
      {R"({"card": {"kind": "magic"}})", "card.kind"},
      {R"({"card": {"tags": {"3302": {"9F27": "4"}}}})", "9F27"},
      {R"({"card": {"tags": {"3302": {"XYZ": "40"}}}})", "XYZ"},
      {R"({"customer": {"pinn": "1234"}})", "customer.pinn"},
      {R"({"faults": {"removeCardAt": "later"}})", "removeCardAt"},
      {R"({"faults": {"refuse": [{"message": 60, "status": 5}]}})", "status"},
      {R"({"send": [{"message": 58}]})", "after"},
  };
  for (const Row& r : rows) {
    Scenario s;
    std::string error;
    // Only a substring of the error is checked, so the wording around the field name can change
    // without breaking this test.
    EXPECT_FALSE(ParseScenario(r.json, &s, &error)) << r.json;
    EXPECT_NE(std::string::npos, error.find(r.mentions)) << r.json << " -> " << error;
  }
}

// The simulator is never started; loading a name that is not built in must fail and leave an
// explanation in `error`.
TEST(PinpadScenario, LoadScenarioRejectsAnUnknownName) {
  PinpadSimulator sim(PinpadOptions{});
  std::string error;
  EXPECT_FALSE(sim.LoadScenario("no-such-scenario", &error));
  EXPECT_FALSE(error.empty());
}

// `tag` chooses between ShownTagValue, which takes raw tag bytes, and ShownParamValue, which takes
// parameter text. Track and PIN data are hidden whole as "***". An account number keeps its first
// six and last four digits, so 4111111111111111 becomes 411111 plus six X plus 1111. A card number
// inside free text is masked in place and the letters around it are kept. A five-digit ZIP passes
// unchanged, and other tag bytes are shown in hexadecimal, so 0x40 becomes "40".
TEST(PinpadJournalMasking, CardDataNeverShown) {
  struct Row {
    bool tag;
    std::uint32_t id;
    std::string value;
    std::string shown;
    const char* why;
  };
  const Row rows[] = {
      {false, kP23ResTrack2, ";4111111111111111=29121011?", "***", "track"},
      {false, kP31ResPinData, "0123456789ABCDEFFFFF9876543210E00001", "***", "PIN data"},
      {false, kP31ReqAccountNumber, "4111111111111111", "411111XXXXXX1111", "account number"},
      {false, kPRawPinpadResponseData, "x5454545454545454y", "x545454XXXXXX5454y",
       "card number inside free text"},
      {false, kP21ResInputData, "30301", "30301", "ZIP is not card data"},
      {true, 0x5A, std::string("\x41\x11\x11\x11\x11\x11\x11\x11", 8), "***", "PAN tag"},
      {true, 0x9F27, std::string("\x40", 1), "40", "other tags in hexadecimal"},
  };
  for (const Row& r : rows) {
    // `id` is unsigned 32-bit so it can hold tag ids such as 0x9F27; for parameter rows it is
    // narrowed to int.
    const std::string shown =
        r.tag ? ShownTagValue(r.id, r.value) : ShownParamValue(static_cast<int>(r.id), r.value);
    EXPECT_EQ(r.shown, shown) << r.why;
  }
}

// Drives a real simulator over TCP with the keyed card, then checks the journal text line by line
// and as a whole.
TEST(PinpadJournalFile, OneMaskedJsonLinePerMessage) {
  const std::filesystem::path journal = zt::test::ArtifactDir() / "pinpad_sim_journal.jsonl";
  // Removes any journal left from an earlier run, so the count below covers only this run.
  std::filesystem::remove(journal);
  PinpadOptions o;
  o.port = 0;
  o.scenario = R"(keyed)";
  o.journalPath = journal.string();
  PinpadSimulator sim(o);
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;
  WireClient client;
  ASSERT_TRUE(client.Connect(sim.port()));
  ASSERT_EQ(0, client.Send(Msg(kMsgCardRead, {{kP23ReqPromptText, "Key card"}})));
  wire::Message m;
  ASSERT_TRUE(client.NextOf(kMsgCardRead, &m));
  ASSERT_EQ(0, client.Send(Msg(kMsgPinEntry, {{kP31ReqAccountNumber, "371449635398431"}})));
  ASSERT_TRUE(client.NextOf(kMsgPinEntry, &m));
  // Keeps the simulator's PIN data so the journal can be searched for its first 16 characters.
  const std::string pinData = *m.Find(kP31ResPinData);
  // The simulator is stopped before the journal is read, so no message can be journalled while the
  // file is checked.
  sim.Stop();

  const std::string text = zt::test::ReadFile(journal);
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    // Parses with exceptions off: a bad line yields a discarded value, which the assertion reports
    // together with the line.
    const auto j = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << line;
    EXPECT_TRUE(j.contains("direction") && j.contains("number") && j.contains("params"));
    ++count;
  }
  EXPECT_EQ(4, count) << "card read and PIN entry, each received and answered";
  EXPECT_EQ(std::string::npos, text.find("371449635398431")) << "card number";
  EXPECT_EQ(std::string::npos, text.find("=2912")) << "track data";
  // The keyed card's track ends in the CVV 1234, so a JSON string ending in "1234" would mean the
  // CVV leaked.
  EXPECT_EQ(std::string::npos, text.find("1234\"")) << "CVV";
  EXPECT_EQ(std::string::npos, text.find(pinData.substr(0, 16))) << "PIN block";
  // The 15-digit number 371449635398431 keeps 371449 and 8431, with five X between (6 + 5 + 4 =
  // 15).
  EXPECT_NE(std::string::npos, text.find("371449XXXXX8431")) << "masked account number";
}

}  // namespace
}  // namespace zt::sim::test

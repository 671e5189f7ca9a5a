// Terminal configuration commands: configuration and variable reads and writes, unit data, the
// encrypted tracks, and the fixed configuration sets including the AID table edit.
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "support/work_dir.h"
#include "terminal_fixture.h"

namespace zt::test {
namespace {

using ConfigCommands = TerminalFixture;
using ConfigWrites = std::vector<std::tuple<std::string, std::string, std::string>>;

// Turns each config-write message into a (group, index, value) triple, keeping the send order, so
// a test can compare a whole sequence of writes with one vector equality.
ConfigWrites WritesOf(const std::vector<wire::Message>& messages) {
  ConfigWrites out;
  for (const wire::Message& m : messages)
    out.emplace_back(ValueOf(m, kP60ReqGroupNum), ValueOf(m, kP60ReqIndexNum),
                     ValueOf(m, kP60ReqDataConfigParameter));
  return out;
}

// Builds the element form the property slots use, for example E("Track2", "E2") gives
// "<Track2>E2</Track2>".
std::string E(const std::string& name, const std::string& value) {
  return "<" + name + ">" + value + "</" + name + ">";
}

// Zero-pads to four digits, so 7 becomes "0007"; the eight-byte buffer holds that plus the
// terminator, and snprintf cuts anything longer.
std::string Index(int i) {
  char text[8];
  std::snprintf(text, sizeof text, "%04d", i);
  return text;
}

// A refused write returns -1 although the simulator refuses it with -20, while a refused read
// returns the terminal's own status (-21); the trace log records both, each line ending in "\r".
TEST_F(ConfigCommands, ConfigurationWriteAndRead) {
  ScopedWorkDir dir;
  EXPECT_EQ(0, funcs_.Ingenico_CONFIGURATION("0007", "0029", "2"));
  EXPECT_EQ("2", sim_->Config("0007", "0029"));
  EXPECT_EQ(0, funcs_.Ingenico_CONFIGURATIONREAD("0007", "0029"));
  const std::string answer = propertySlots().Take(kMsgConfigRead);
  EXPECT_EQ(0u, answer.find("<MESSAGE_ID>61</MESSAGE_ID>")) << answer;
  EXPECT_NE(std::string::npos, answer.find(E("P61_RES_DATA_CONFIG_PARAMETER", "2"))) << answer;

  // Seeds the slot with a known value so the failed read below can be shown to leave it untouched.
  funcs_.SetIngenicoProperty(kMsgConfigRead, "kept");
  sim_->RefuseMessage(kMsgConfigWrite, -20);
  sim_->RefuseMessage(kMsgConfigRead, -21);
  EXPECT_EQ(-1, funcs_.Ingenico_CONFIGURATION("0007", "0029", "1"));
  EXPECT_EQ(-21, funcs_.Ingenico_CONFIGURATIONREAD("0007", "0029"));
  EXPECT_EQ("kept", propertySlots().Take(kMsgConfigRead)) << "a failed read stores nothing";

  const std::string log = dir.ReadAll("Logs");
  for (const char* line : {"SET CONFIGURATION:  0\r", "GET CONFIGURATION:  0\r",
                           "SET CONFIGURATION: FAILED  -1\r", "GET CONFIGURATION: FAILED  -21\r"})
    EXPECT_NE(std::string::npos, log.find(line)) << line;
}

// The write must carry parameter kP28ReqResponseType set to "1"; the read answer carries both the
// variable id and its data.
TEST_F(ConfigCommands, VariableWriteAndRead) {
  EXPECT_EQ(0, funcs_.Ingenico_SETVARIABLE("000123", "hello"));
  EXPECT_EQ("hello", sim_->Variable("000123"));
  EXPECT_EQ("1", ValueOf(Sent(kMsgSetVariable).at(0), kP28ReqResponseType));

  EXPECT_EQ(0, funcs_.Ingenico_GETVARIABLE("000123"));
  const std::string answer = propertySlots().Take(kMsgGetVariable);
  EXPECT_EQ(0u, answer.find("<MESSAGE_ID>29</MESSAGE_ID>")) << answer;
  EXPECT_NE(std::string::npos, answer.find(E("P29_RES_VARIABLE_ID", "000123"))) << answer;
  EXPECT_NE(std::string::npos, answer.find(E("P29_RES_VARIABLE_DATA", "hello"))) << answer;

  // Same seed-then-refuse pattern as the configuration read: a refused variable read keeps the
  // earlier slot value.
  funcs_.SetIngenicoProperty(kMsgGetVariable, "previous");
  sim_->RefuseMessage(kMsgGetVariable, -20);
  EXPECT_EQ(-20, funcs_.Ingenico_GETVARIABLE("000123"));
  EXPECT_EQ("previous", propertySlots().Take(kMsgGetVariable)) << "a failed read stores nothing";
}

// Unlike the other reads, a refused unit-data read still overwrites the slot, leaving only the
// message id element.
TEST_F(ConfigCommands, UnitDataIsStoredWhateverTheStatus) {
  EXPECT_EQ(0, funcs_.Ingenico_GETUNITDATA());
  const std::string answer = propertySlots().Take(kMsgUnitData);
  EXPECT_EQ(0u, answer.find("<MESSAGE_ID>7</MESSAGE_ID><P07_RES_DEVICE>")) << answer;

  sim_->RefuseMessage(kMsgUnitData, -20);
  EXPECT_EQ(-20, funcs_.Ingenico_GETUNITDATA());
  EXPECT_EQ("<MESSAGE_ID>7</MESSAGE_ID>", propertySlots().Take(kMsgUnitData))
      << "a refused read stores its id, never the previous answer's values";
}

// The three tracks come from variables 000406, 000407 and 000411, read in that order. Empty values
// add no element, and all three empty stores nothing. In row four the second read is refused, so
// Track2 is dropped but the status stays 0. In row five the third read is refused, so the status
// is -20.
TEST_F(ConfigCommands, EncryptedTracksGoToTheirOwnSlot) {
  const struct {
    std::string t1, t2, t3;
    int refuseRead;  // 0: none
    long status;
    std::string slot;
    const char* why;
  } rows[] = {
      {"E1", "E2", "E3", 0, 0,
       "<MESSAGE_ID>1001</MESSAGE_ID>" + E("Track1", "E1") + E("Track2", "E2") + E("Track3", "E3"),
       "all three"},
      {"", "E2", "", 0, 0, "<MESSAGE_ID>1001</MESSAGE_ID>" + E("Track2", "E2"),
       "empty variables add nothing"},
      {"", "", "", 0, 0, "", "all empty: nothing stored"},
      {"E1", "E2", "E3", 2, 0,
       "<MESSAGE_ID>1001</MESSAGE_ID>" + E("Track1", "E1") + E("Track3", "E3"),
       "a refused read never takes the previous read's value"},
      {"E1", "E2", "E3", 3, -20,
       "<MESSAGE_ID>1001</MESSAGE_ID>" + E("Track1", "E1") + E("Track2", "E2"),
       "the third read's status is the result"},
  };
  // Each row resets faults, empties the slot with Take and clears the received messages, so
  // neither a fault, a slot value nor a message from an earlier row reaches this row's checks.
  for (const auto& row : rows) {
    sim_->ClearFaults();
    sim_->SetVariable("000406", row.t1);
    sim_->SetVariable("000407", row.t2);
    sim_->SetVariable("000411", row.t3);
    if (row.refuseRead) sim_->RefuseMessage(kMsgGetVariable, -20, row.refuseRead);
    propertySlots().Take(kMsgP2peTrack);
    sim_->ClearReceived();
    EXPECT_EQ(row.status, funcs_.Ingenico_GETP2PETRACK()) << row.why;
    EXPECT_EQ(row.slot, propertySlots().Take(kMsgP2peTrack)) << row.why;
    std::vector<std::string> ids;
    // Parameter 207 of every read, in send order, must list the three variable ids even when one
    // read is refused.
    for (const wire::Message& m : Sent(kMsgGetVariable)) ids.push_back(ValueOf(m, 207));
    EXPECT_EQ((std::vector<std::string>{"000406", "000407", "000411"}), ids) << row.why;
  }
}

// Each call takes one bool and writes a fixed list of rows. For EMV, only the first row depends on
// the flag (9 on, 1 off), and the same six emvTail rows follow. Common debit writes group 0022
// indices 0001 to 0006, all set to the flag value.
TEST_F(ConfigCommands, FixedSetsWriteTheirRows) {
  using Member = long (ztIngenicoFuncs::MyZtIngenicoFuncs::*)(bool);
  const ConfigWrites emvTail = {{"0019", "0001", "1"},    {"0013", "0014", "1"},
                                {"0002", "0001", "0"},    {"0007", "0045", "1"},
                                {"0007", "0046", "2359"}, {"0010", "0001", "1"}};
  // Takes head by value and appends tail, so every row gets its own full list.
  auto with = [](ConfigWrites head, const ConfigWrites& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  auto debit = [](const char* v) {
    ConfigWrites w;
    for (int i = 1; i <= 6; ++i) w.emplace_back("0022", Index(i), v);
    return w;
  };
  const struct {
    Member call;
    bool flag;
    ConfigWrites expected;
    const char* why;
  } rows[] = {
      {&ztIngenicoFuncs::MyZtIngenicoFuncs::Ingenico_SETEMVPARAM, true,
       with({{"0008", "0001", "9"}}, emvTail), "EMV on: 9"},
      {&ztIngenicoFuncs::MyZtIngenicoFuncs::Ingenico_SETEMVPARAM, false,
       with({{"0008", "0001", "1"}}, emvTail), "EMV off: 1"},
      {&ztIngenicoFuncs::MyZtIngenicoFuncs::Ingenico_SETCOMMONDEBIT, true, debit("1"),
       "common debit on"},
      {&ztIngenicoFuncs::MyZtIngenicoFuncs::Ingenico_SETCOMMONDEBIT, false, debit("0"),
       "common debit off"},
      {&ztIngenicoFuncs::MyZtIngenicoFuncs::Ingenico_SETKEYINCVV,
       true,
       {{"0007", "0029", "1"}},
       "CVV key-in on"},
      {&ztIngenicoFuncs::MyZtIngenicoFuncs::Ingenico_SETKEYINCVV,
       false,
       {{"0007", "0029", "2"}},
       "CVV key-in off writes 2, not 0"},
  };
  // Clearing the received messages before each call means Sent holds only that call's writes.
  for (const auto& row : rows) {
    sim_->ClearReceived();
    EXPECT_EQ(0, (funcs_.*row.call)(row.flag)) << row.why;
    EXPECT_EQ(row.expected, WritesOf(Sent(kMsgConfigWrite))) << row.why;
  }
  // Quick Chip takes no flag and always writes the same two rows.
  sim_->ClearReceived();
  EXPECT_EQ(0, funcs_.Ingenico_SETEMVQuickChip());
  EXPECT_EQ((ConfigWrites{{"0008", "0024", "1"}, {"0019", "0021", "1"}}),
            WritesOf(Sent(kMsgConfigWrite)));
}

// The third argument of RefuseMessage picks which write is refused. In the EMV set of seven,
// refusing any of the first four writes gives -1, while refusing the fifth to the seventh still
// gives 0. In the debit set of six, only the sixth write decides the result.
TEST_F(ConfigCommands, OnlyCountedWritesDecideTheResult) {
  using Member = long (ztIngenicoFuncs::MyZtIngenicoFuncs::*)(bool);
  const Member emv = &ztIngenicoFuncs::MyZtIngenicoFuncs::Ingenico_SETEMVPARAM;
  const Member debit = &ztIngenicoFuncs::MyZtIngenicoFuncs::Ingenico_SETCOMMONDEBIT;
  const Member cvv = &ztIngenicoFuncs::MyZtIngenicoFuncs::Ingenico_SETKEYINCVV;
  const struct {
    Member call;
    int refused;  // which write of the set the terminal refuses
    std::size_t writes;
    long expected;
    const char* why;
  } rows[] = {
      {emv, 1, 7, -1, "EMV: the first row counts"},
      {emv, 4, 7, -1, "EMV: the fourth row counts"},
      {emv, 5, 7, 0, "EMV: the fifth row does not count"},
      {emv, 7, 7, 0, "EMV: the last row does not count"},
      {debit, 1, 6, 0, "debit: one of the first five failing still gives 0"},
      {debit, 5, 6, 0, "debit: the fifth does not count"},
      {debit, 6, 6, -1, "debit: only the last counts"},
      {cvv, 1, 1, -1, "CVV key-in"},
  };
  for (const auto& row : rows) {
    sim_->ClearFaults();
    sim_->ClearReceived();
    sim_->RefuseMessage(kMsgConfigWrite, -20, row.refused);
    EXPECT_EQ(row.expected, (funcs_.*row.call)(true)) << row.why;
    // A refusal does not stop the set: the call still sends the full count of writes.
    EXPECT_EQ(row.writes, Sent(kMsgConfigWrite).size()) << row.why << ": every row is sent";
  }
  // With every write refused, Quick Chip still returns 0.
  sim_->ClearFaults();
  sim_->RefuseMessage(kMsgConfigWrite, -20);
  EXPECT_EQ(0, funcs_.Ingenico_SETEMVQuickChip()) << "Quick Chip always gives 0";
}

// An AID record of `length` characters, all `fill`.
std::string Record(std::size_t length, char fill) { return std::string(length, fill); }

// The record with the characters at `positions` set to `value`.
std::string With(std::string record, std::initializer_list<std::size_t> positions, char value) {
  // operator[] is not bounds-checked, so every position must lie inside the record.
  for (std::size_t p : positions) record[p] = value;
  return record;
}

// Each of the 15 records in group 0021 is read. Records of length 28, 42, 46, 48 or 62 are written
// back; any other length is skipped. Trace of the fifth row, a 62-character record with b false
// and d true: position 36 takes '0' from b, and position 61 takes '1' from d. Records 3 and 10 get
// flag 0 whatever b is. With a false, the flags stay, but c still sets position 45 from d.
TEST_F(ConfigCommands, AidTableIsEditedByRecordLength) {
  const struct {
    bool a, b, c, d;
    int index;
    std::string before;
    std::string after;  // "" = not written
    const char* why;
  } rows[] = {
      {true, true, false, false, 1, Record(46, '0'), With(Record(46, '0'), {20, 31}, '1'),
       "46: flags at 20 and 31 take b"},
      {true, true, false, false, 3, Record(46, '1'), With(Record(46, '1'), {20, 31}, '0'),
       "record 3 always gets flag 0"},
      {true, true, true, true, 2, Record(48, '0'), With(Record(48, '0'), {20, 31, 45}, '1'),
       "48: c sets 45 from d"},
      {false, true, true, false, 4, Record(46, '1'), With(Record(46, '1'), {45}, '0'),
       "without a the flags stay"},
      {true, false, true, true, 5, Record(62, '1'),
       With(With(Record(62, '1'), {36}, '0'), {61}, '1'), "62: flag at 36, switch at 61"},
      {true, true, true, false, 10, Record(62, '1'), With(Record(62, '1'), {36, 61}, '0'),
       "record 10 always gets flag 0"},
      {true, true, true, false, 6, Record(42, '0'), With(Record(42, '0'), {20}, '1'),
       "42: flag at 20, c has no effect"},
      {true, true, true, false, 7, Record(28, '0'), With(Record(28, '0'), {20}, '1'),
       "28: flag at 20"},
      {false, false, false, false, 8, Record(46, 'x'), Record(46, 'x'),
       "written back even when nothing changed"},
      {true, true, true, true, 9, Record(30, '0'), "", "another length: skipped"},
  };
  // All records are blanked first, so only the record at row.index has content and at most one
  // write can follow.
  for (const auto& row : rows) {
    for (int i = 1; i <= 15; ++i) sim_->SetConfig("0021", Index(i), "");
    sim_->SetConfig("0021", Index(row.index), row.before);
    sim_->ClearReceived();
    const long status = funcs_.Ingenico_SETAIDConfig(row.a, row.b, row.c, row.d);
    const ConfigWrites writes = WritesOf(Sent(kMsgConfigWrite));
    // When no record has a handled length, nothing is written and the status is -1.
    if (row.after.empty()) {
      EXPECT_EQ(-1, status) << row.why << ": no write at all";
      EXPECT_TRUE(writes.empty()) << row.why;
    } else {
      EXPECT_EQ(0, status) << row.why;
      EXPECT_EQ((ConfigWrites{{"0021", Index(row.index), row.after}}), writes) << row.why;
    }
    // Reading happens for all 15 records whatever their content.
    EXPECT_EQ(15u, Sent(kMsgConfigRead).size()) << row.why << ": every record is read";
  }
}

// With fifteen 46-character records there are fifteen writes. Refusing the fifteenth gives -1;
// refusing the third gives 0, because only the last write decides the result.
TEST_F(ConfigCommands, AidTableResultFollowsTheLastWrite) {
  for (int i = 1; i <= 15; ++i) sim_->SetConfig("0021", Index(i), Record(46, '0'));
  const struct {
    int refused;
    long expected;
  } rows[] = {{15, -1}, {3, 0}};
  for (const auto& row : rows) {
    sim_->ClearFaults();
    sim_->RefuseMessage(kMsgConfigWrite, -20, row.refused);
    EXPECT_EQ(row.expected, funcs_.Ingenico_SETAIDConfig(true, true, false, false))
        << "refused write " << row.refused;
  }
  sim_->ClearFaults();
  sim_->ClearReceived();
  // With every read refused, the call returns -1 and writes nothing.
  sim_->RefuseMessage(kMsgConfigRead, -20);
  EXPECT_EQ(-1, funcs_.Ingenico_SETAIDConfig(true, true, false, false));
  EXPECT_TRUE(Sent(kMsgConfigWrite).empty())
      << "refused reads never let an earlier record be written into another";
}

}  // namespace
}  // namespace zt::test

// Connection record, initialisation, and the fixed messages of the connection commands.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "output/trace_log.h"
#include "terminal/terminal_commands.h"
#include "terminal_fixture.h"

namespace zt::test {
namespace {

// One field of the expected record: a 32-bit integer or a text at a byte offset.
struct Field {
  // Byte position of the value from the start of the record; `number` is read when `isText` is
  // false, `text` when it is true.
  std::size_t offset;
  bool isText;
  int32_t number;
  const char* text;
};
// Int and Text fill only the half of Field their kind reads, leaving the other zero or null.
Field Int(std::size_t offset, int32_t v) { return {offset, false, v, nullptr}; }
Field Text(std::size_t offset, const char* t) { return {offset, true, 0, t}; }

// Builds the bytes a correct record must hold: a zero-filled string the size of RbaCommSettings,
// with each field written over it. Integers go in little-endian order, so Int(76, 115200) puts 00
// C2 01 00 at bytes 76 to 79. Texts are copied without their terminator, which the zero fill
// already supplies.
std::string ExpectedRecord(const std::vector<Field>& fields) {
  std::string bytes(sizeof(RbaCommSettings), '\0');
  for (const Field& f : fields) {
    if (f.isText) {
      // Replacing exactly strlen characters with the same number of characters keeps the string at
      // the record's size, as long as the text ends inside the record.
      bytes.replace(f.offset, std::strlen(f.text), f.text);
    } else {
      // Going through uint32_t keeps the shifts well defined for negative numbers, whose bytes
      // then come out in two's complement.
      const uint32_t v = static_cast<uint32_t>(f.number);
      for (int i = 0; i < 4; ++i) bytes[f.offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
  }
  return bytes;
}

// Each row gives the kind and text passed in, whether the builder accepts them, and the only
// non-zero fields of the result. The IP rows show the address field spans bytes 4 to 19, so a
// 15-character address and its terminator fill it and the port text starts at 20. The refused rows
// and the unknown kind expect a record of all zero bytes.
TEST(ConnectionRecord, IsBuiltByteForByte) {
  const std::string name29(29, 'P');
  const struct {
    long kind;
    std::string text;
    bool accepted;
    std::vector<Field> fields;
    const char* why;
  } rows[] = {
      {0,
       "COM5",
       true,
       {Int(0, 1), Text(32, "COM5"), Int(72, 0), Int(76, 115200), Int(80, 8), Int(84, 0),
        Int(88, 1), Int(92, 0)},
       "serial: code 1, port name, 115200 8N1"},
      {0,
       name29,
       true,
       {Int(0, 1), Text(32, name29.c_str()), Int(76, 115200), Int(80, 8), Int(88, 1)},
       "a 29-character port name fits whole"},
      {1,
       "192.168.10.200",
       true,
       {Int(0, 0), Text(4, "192.168.10.200"), Text(20, "12000")},
       "IP: code 0, address, port 12000"},
      {1,
       "192.168.100.2001",
       true,
       {Int(0, 0), Text(4, "192.168.100.200"), Text(20, "12000")},
       "an address text is cut to the 15 characters its field holds, never into the port"},
      {2, "COM5", true, {Int(0, 3)}, "third kind: the code only"},
      {7, "COM5", true, {}, "unknown kind: all zero"},
      {0, std::string(30, 'C'), false, {}, "30 characters do not fit the 30-byte text"},
      {1, std::string(64, '9'), false, {}, "a long text is refused, never copied"},
  };
  for (const auto& row : rows) {
    RbaCommSettings record;
    // Any byte the builder leaves untouched, padding included, then shows up as AB against the
    // expected zero, instead of passing by chance.
    std::memset(&record, 0xAB, sizeof record);  // every byte must be written
    EXPECT_EQ(row.accepted, BuildConnectionRecord(row.kind, row.text, &record)) << row.why;
    const std::string got(reinterpret_cast<const char*>(&record), sizeof record);
    // Comparing hex texts makes a failure show which bytes differ.
    EXPECT_EQ(Hex(ExpectedRecord(row.fields)), Hex(got)) << row.why;
  }
}

TEST(ConnectionRecord, OverlongTextIsRefusedByConnect) {
  ztIngenicoFuncs::MyZtIngenicoFuncs funcs;
  // CONNECT is expected to report the builder's refusal of a 30-character text as -1.
  EXPECT_EQ(-1, funcs.Ingenico_CONNECT(0, std::string(30, 'C')));
}

// debugEcho is global to the process, so each step sees the state the step before left. 5596 sets
// it, 5555 and 5557 clear it, and any other code keeps it. Initialize returns 0 in every case.
TEST(Initialize, DeviceCodeSetsOrClearsTheEcho) {
  ztIngenicoFuncs::MyZtIngenicoFuncs funcs;
  // Starts from a known state, since an earlier test may have left the echo on.
  debugEcho = false;
  const struct {
    long code;
    bool echo;
    const char* why;
  } steps[] = {
      {5596, true, "5596 turns the echo on"},
      {1, true, "any other code leaves it on"},
      {5555, false, "5555 turns it off"},
      {1, false, "any other code leaves it off"},
      {5596, true, "on again"},
      {5557, false, "5557 turns it off too"},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(0, funcs.Ingenico_Initialize(step.code, "")) << step.why;
    EXPECT_EQ(step.echo, debugEcho.load()) << step.why;
  }
}

using ConnectionCommands = TerminalFixture;

// The fixture records whether the connect notification read a variable, and which messages it
// sent. ParamList equality compares the whole list, so variable id 252 must be the request's only
// parameter.
TEST_F(ConnectionCommands, ConnectAsksForVariable252) {
  ASSERT_TRUE(connectVariableRead_);
  bool asked = false;
  for (const wire::Message& m : connectMessages_)
    if (m.number == kMsgGetVariable && ParamsOf(m) == ParamList{{kP29ReqVariableId, "252"}})
      asked = true;
  EXPECT_TRUE(asked);
}

TEST_F(ConnectionCommands, FixedMessagesCarryTheirValues) {
  using Member = long (ztIngenicoFuncs::MyZtIngenicoFuncs::*)();
  // The commands take no arguments, so one member pointer per row lets one loop check each of
  // them. Each must return 0 and send exactly one message of its number with exactly these
  // parameters.
  const struct {
    Member call;
    int message;
    ParamList params;
  } rows[] = {
      {&ztIngenicoFuncs::MyZtIngenicoFuncs::Ingenico_OFFLINE,
       kMsgOffline,
       {{kP00ReqReasonCode, "1111"}}},
      {&ztIngenicoFuncs::MyZtIngenicoFuncs::Ingenico_ONLINE,
       kMsgOnline,
       {{kP01ReqAppId, "0000"}, {kP01ReqParamId, "0000"}}},
      {&ztIngenicoFuncs::MyZtIngenicoFuncs::Ingenico_NEWTRANSACTION,
       kMsgNewTransaction,
       {{kP10ReqClearLineDisplay, "1"}}},
  };
  for (const auto& row : rows) {
    // Clearing first means Sent sees only what this row's call produced.
    sim_->ClearReceived();
    EXPECT_EQ(0, (funcs_.*row.call)()) << row.message;
    const auto sent = Sent(row.message);
    ASSERT_EQ(1u, sent.size()) << row.message;
    EXPECT_EQ(row.params, ParamsOf(sent[0])) << row.message;
  }
}

// OFFLINE empties slots 7, 23, 113 and 1001 whether the terminal accepts it or refuses it. A
// refusal with -20 comes back from OFFLINE unchanged. Slots 24, 61 and 62 keep their text.
TEST_F(ConnectionCommands, OfflineEmptiesTheSlotsEvenWhenRefused) {
  const struct {
    bool refuse;
    long expected;
  } rows[] = {{false, 0}, {true, -20}};
  for (const auto& row : rows) {
    if (row.refuse) sim_->RefuseMessage(kMsgOffline, -20);
    // Every slot is set again on each row, so the refused row does not depend on what the accepted
    // row left.
    for (long index : {7L, 23L, 113L, 1001L, 24L, 61L, 62L}) funcs_.SetIngenicoProperty(index, "x");
    EXPECT_EQ(row.expected, funcs_.Ingenico_OFFLINE());
    for (long index : {7L, 23L, 113L, 1001L})
      EXPECT_EQ("", propertySlots().Peek(index)) << index << " refused=" << row.refuse;
    for (long index : {24L, 61L, 62L})
      EXPECT_EQ("x", propertySlots().Take(index)) << index << " refused=" << row.refuse;
    // Drops the refusal so it does not outlast this row.
    sim_->ClearFaults();
  }
}

}  // namespace
}  // namespace zt::test

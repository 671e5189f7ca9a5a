// The message callback: each message the terminal sends on its own becomes one response text
// in the slot of its number.
#include <string>
#include <vector>

#include "terminal_fixture.h"

namespace zt::test {
namespace {

using Decoder = TerminalFixture;

// Builds a message as the terminal would send it; params keep the order given, which lets rows
// show that output order does not follow arrival order.
wire::Message Msg(int number, ParamList params, std::vector<wire::Tag> tags = {}) {
  wire::Message m;
  m.number = number;
  for (auto& p : params) m.params.push_back({p.first, p.second});
  m.tags = std::move(tags);
  return m;
}

// Wraps a value in an element of the response text; Id gives the MESSAGE_ID element every response
// starts with.
std::string E(const std::string& name, const std::string& value) {
  return "<" + name + ">" + value + "</" + name + ">";
}
std::string Id(int n) { return E("MESSAGE_ID", std::to_string(n)); }

// 36 characters laid out as the PIN rows read them: a 16-character block, 4 characters no element
// uses, 6 for the KSI and 10 for the KSN.
const std::string kPinData36 =
    "0123456789ABCDEF"
    "wxyz"
    "FFFF98"
    "7654321000";

// SendMessage makes the simulator deliver the message through the callback, and TakeSlot reads the
// text left in the slot of the message's number. The rows fix these rules. Elements follow the
// decoder's table order. A value may be cut to its width, so 12345 gives 1234. An empty or absent
// parameter gives no element. A number with no table row gives the MESSAGE_ID alone.
TEST_F(Decoder, RendersEveryMessageRow) {
  // A 37-character track 2 that must come through whole.
  const std::string track2 = "4111111111111111=25121010000000000000";
  // Message 87 is rendered under the P23 element names. From a 21-character third parameter it
  // rebuilds a 34-character track 2: characters 0 to 5, six zeros, characters 6 to 9, '=',
  // characters 13 to 19, then ten zeros. So 411111222233334444556 gives 411111 000000 2222 =
  // 3444455 0000000000. At 20 characters no track 2 is built.
  const struct {
    // PIN data is split by position, and each part stops at the data's end. 22 characters give a
    // 2-character KSI and no KSN, and 4 characters give a 4-character block. TSYS_CID joins only
    // the parts that were filled.
    wire::Message message;
    // Tags are listed in the order given. Each is written as T, the tag in lower-case hex, a
    // colon, every value byte as two hex digits, then a semicolon. So 0x9F36 with bytes 00 05
    // gives T9f36:0005;.
    std::string expected;
    const char* why;
  } rows[] = {
      {Msg(0, {{1, "12345"}}), Id(0) + E("P00_RES_REASON_CODE", "1234"),
       "offline reason, at most 4 characters"},
      {Msg(9, {{80, "1"}, {79, "01"}, {78, "02"}, {77, "03"}}),
       Id(9) + E("P09_RES_CARD_TYPE", "03") + E("P09_RES_MSG_VERSION", "02") +
           E("P09_RES_TRANSACTION_TYPE", "01") + E("P09_RES_CARD_STATUS", "1"),
       "card status in table order, whatever the order of arrival"},
      {Msg(10, {{81, "1"}, {82, "2"}}),
       Id(10) + E("P10_REQ_CLEAR_LINE_DISPLAY", "1") + E("P10_RES_DESTINATION", "2"),
       "new transaction"},
      {Msg(21, {{160, "0"}, {161, "90210"}}),
       Id(21) + E("P21_RES_EXIT_TYPE", "0") + E("P21_RES_INPUT_DATA", "90210"),
       "numeric input, data read whole"},
      {Msg(23, {{168, "0"}, {169, "M"}, {170, ""}, {171, track2}}),
       Id(23) + E("P23_RES_EXIT_TYPE", "0") + E("P23_RES_CARD_SOURCE", "M") +
           E("P23_RES_TRACK2", track2),
       "an empty track 1 and an absent track 3 give no element"},
      {Msg(87, {{440, "0"}, {441, "M"}, {442, "41111122223333444455"}}),
       Id(87) + E("P23_RES_EXIT_TYPE", "0") + E("P23_RES_CARD_SOURCE", "M") +
           E("P23_RES_TRACK3", "41111122223333444455"),
       "second form, 20 characters: no track 2"},
      {Msg(87, {{440, "0"}, {441, "M"}, {442, "411111222233334444556"}}),
       Id(87) + E("P23_RES_EXIT_TYPE", "0") + E("P23_RES_CARD_SOURCE", "M") +
           E("P23_RES_TRACK3", "411111222233334444556") +
           E("P23_RES_TRACK2",
             "411111"
             "000000"
             "2222"
             "="
             "3444455"
             "0000000000"),
       "second form, 21 characters: track 2 of 34 characters rebuilt"},
      {Msg(24, {{181, "0"}, {182, "K"}, {183, "btnf2"}, {184, "1"}}),
       Id(24) + E("P24_RES_EXIT_TYPE", "0") + E("P24_RES_BUTTON_STATE", "1") +
           E("P24_RES_KEYID", "K") + E("P24_RES_BUTTONID", "btnf2"),
       "form answer"},
      {Msg(31, {{217, "0"}, {218, kPinData36}}),
       Id(31) + E("P31_RES_STATUS", "0") + E("P31_RES_PIN_DATA", kPinData36) +
           E("P31_RES_PIN_DATA_PINBLOCK", "0123456789ABCDEF") +
           E("P31_RES_PIN_DATA_KSI", "FFFF98") + E("P31_RES_PIN_DATA_KSN", "7654321000") +
           E("P31_RES_PIN_DATA_TSYS_CID",
             "0123456789ABCDEF"
             "FFFF98"
             "7654321000"),
       "PIN data split; characters 16 to 19 in no element"},
      {Msg(31, {{217, "0"}}), Id(31) + E("P31_RES_STATUS", "0"), "no PIN data: status only"},
      {Msg(31, {{217, "0"}, {218, "0123456789ABCDEFwxyzFF"}}),
       Id(31) + E("P31_RES_STATUS", "0") + E("P31_RES_PIN_DATA", "0123456789ABCDEFwxyzFF") +
           E("P31_RES_PIN_DATA_PINBLOCK", "0123456789ABCDEF") + E("P31_RES_PIN_DATA_KSI", "FF") +
           E("P31_RES_PIN_DATA_TSYS_CID",
             "0123456789ABCDEF"
             "FF"),
       "short PIN data: only what it fills, nothing read past its end"},
      {Msg(31, {{217, "0"}, {218, "0123"}}),
       Id(31) + E("P31_RES_STATUS", "0") + E("P31_RES_PIN_DATA", "0123") +
           E("P31_RES_PIN_DATA_PINBLOCK", "0123") + E("P31_RES_PIN_DATA_TSYS_CID", "0123"),
       "PIN data shorter than the block"},
      {Msg(50, {{287, "1250"},
                {268, "BANK"},
                {270, "S1"},
                {271, "PP"},
                {274, "90210"},
                {279, "A"},
                {280, "M"},
                {281, "4"},
                {282, "BLOCK"},
                {284, "KSI"},
                {285, "DEV"},
                {286, "CTR"}}),
       Id(50) + E("P50_REQ_ACQUIRING_BANK", "BANK") + E("P50_REQ_STORE_ID", "S1") +
           E("P50_REQ_PIN_PAD_ID", "PP") + E("P50_REQ_ZIP_CODE", "90210") +
           E("P50_REQ_ACC_DATA_SOURCE", "A") + E("P50_REQ_MAG_SWIPE_INFO", "M") +
           E("P50_REQ_PIN_LENGTH", "4") + E("P50_REQ_PIN_ENCRYPTED_BLOCK", "BLOCK") +
           E("P50_REQ_PIN_KEY_SET_IDENTIFIER", "KSI") + E("P50_REQ_PIN_DEVICE_ID", "DEV") +
           E("P50_REQ_PIN_ENCRYPTION_COUNTER", "CTR") + E("P50_REQ_TRANSACTION_AMOUNT", "1250"),
       "authorization request without a merchant id: the rest in table order"},
      {Msg(58, {{313, "SN1"}, {314, "00:11"}, {315, "10.0.0.9"}}),
       Id(58) + E("P58_RES_SERIAL_NUMBER", "SN1") + E("P58_RES_MAC_ADDRESS", "00:11") +
           E("P58_RES_IP_ADDRESS", "10.0.0.9"),
       "terminal identity"},
      {Msg(114, {{594, "00"}, {595, "0"}, {596, "0"}},
           {{0x82, std::string("\x19\x80", 2)},
            {0x9F27, std::string("\x80", 1)},
            {0x5F2A, std::string("\x08\x40", 2)},
            {0x9F36, std::string("\x00\x05", 2)}}),
       Id(114) + E("P33_02_RES_STATUS", "00") + E("P33_02_RES_EMVH_CURRENT_PACKET_NBR", "0") +
           E("P33_02_RES_EMVH_PACKET_TYPE", "0") +
           E("P33_02_EMV_TAGS", "T82:1980;T9f27:80;T5f2a:0840;T9f36:0005;"),
       "33.02 tags in lower-case hexadecimal, zero bytes kept"},
      {Msg(115, {{598, "00"}, {599, "1"}, {600, "2"}},
           {{0x9F02, std::string("\x00\x00\x12\x50", 4)}}),
       Id(115) + E("P33_03_REQ_STATUS", "00") + E("P33_03_REQ_EMVH_CURRENT_PACKET_NBR", "1") +
           E("P33_03_REQ_EMVH_PACKET_TYPE", "2") + E("P33_03_EMV_TAGS", "T9f02:00001250;"),
       "33.03"},
      {Msg(117, {{609, "00"}, {610, "0"}, {611, "0"}}),
       Id(117) + E("P33_05_RES_STATUS", "00") + E("P33_05_RES_EMVH_CURRENT_PACKET_NBR", "0") +
           E("P33_05_RES_EMVH_PACKET_TYPE", "0"),
       "33.05 without tags: no tag list element"},
      {Msg(141, {{761, "RAW DATA"}}), Id(141) + E("RAW_PINPAD_RESPONSE_DATA", "RAW DATA"),
       "raw answer"},
      {Msg(4, {{8, "x"}}), Id(4), "a number without a row: the id only"},
      {Msg(200, {{1, "x"}}), Id(200), "a number above 141: the id only"},
  };
  for (const auto& row : rows) {
    // The slot is read straight after SendMessage returns, so the rows expect the callback's text
    // to be in place by then.
    sim_->SendMessage(row.message);
    EXPECT_EQ(row.expected, TakeSlot(row.message.number)) << row.why;
  }
}

// Message 87, the second card-read form, lands in the kMsgCardRead slot; with only an exit type it
// gives just that element after its id.
TEST_F(Decoder, CardReadFormsShareOneSlot) {
  sim_->SendMessage(Msg(87, {{440, "0"}}));
  EXPECT_EQ(Id(87) + E("P23_RES_EXIT_TYPE", "0"), TakeSlot(kMsgCardRead));
}

}  // namespace
}  // namespace zt::test

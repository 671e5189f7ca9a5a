// The terminal message callback: renders each message the terminal sends as one response text
// (MESSAGE_ID first, then one element per parameter that has a value) and stores it in the slot
// of the message number, where the flows poll for it. It writes no trace line: the texts carry
// card data.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "terminal/terminal_commands.h"
#include "terminal_library/message_catalogue.h"
#include "text/text_helpers.h"

namespace zt {

namespace {

// How a parameter is read.
enum class Read {
  kUpTo,   // readParam(param, size)
  kSized,  // readParamSized(param)
  kFixed,  // a zeroed buffer of `size` bytes; the element only when the read returns 0
};

struct ElementRow {
  int32_t message;
  const char* name;
  int32_t param;
  Read read;
  int size;
};

// Elements of each message, in the order they appear in the response text.
constexpr ElementRow kElementRows[] = {
    {kMsgOffline, "P00_RES_REASON_CODE", kP00ResReasonCode, Read::kUpTo, 4},

    {kMsgCardStatus, "P09_RES_CARD_TYPE", kP09ResCardType, Read::kUpTo, 2},
    {kMsgCardStatus, "P09_RES_MSG_VERSION", kP09ResMsgVersion, Read::kUpTo, 2},
    {kMsgCardStatus, "P09_RES_TRANSACTION_TYPE", kP09ResTransactionType, Read::kUpTo, 2},
    {kMsgCardStatus, "P09_RES_CARD_STATUS", kP09ResCardStatus, Read::kUpTo, 1},

    {kMsgNewTransaction, "P10_REQ_CLEAR_LINE_DISPLAY", kP10ReqClearLineDisplay, Read::kUpTo, 1},
    {kMsgNewTransaction, "P10_RES_DESTINATION", kP10ResDestination, Read::kUpTo, 1},

    {kMsgNumericInput, "P21_RES_EXIT_TYPE", kP21ResExitType, Read::kUpTo, 1},
    {kMsgNumericInput, "P21_RES_INPUT_DATA", kP21ResInputData, Read::kSized, 0},

    {kMsgCardRead, "P23_RES_EXIT_TYPE", kP23ResExitType, Read::kUpTo, 1},
    {kMsgCardRead, "P23_RES_CARD_SOURCE", kP23ResCardSource, Read::kUpTo, 1},
    {kMsgCardRead, "P23_RES_TRACK1", kP23ResTrack1, Read::kSized, 0},
    {kMsgCardRead, "P23_RES_TRACK2", kP23ResTrack2, Read::kSized, 0},
    {kMsgCardRead, "P23_RES_TRACK3", kP23ResTrack3, Read::kSized, 0},

    // The second card-read form answers with the first form's names; its track 2 is rebuilt
    // from the third value (below).
    {kMsgCardReadSecondForm, "P23_RES_EXIT_TYPE", kP87ResExitType, Read::kUpTo, 1},
    {kMsgCardReadSecondForm, "P23_RES_CARD_SOURCE", kP87ResCardSource, Read::kUpTo, 1},
    {kMsgCardReadSecondForm, "P23_RES_TRACK3", kP87ResTrack3, Read::kSized, 0},

    {kMsgForm, "P24_RES_EXIT_TYPE", kP24ResExitType, Read::kUpTo, 1},
    {kMsgForm, "P24_RES_BUTTON_STATE", kP24ResButtonState, Read::kUpTo, 1},
    {kMsgForm, "P24_RES_KEYID", kP24ResKeyId, Read::kUpTo, 1},
    {kMsgForm, "P24_RES_BUTTONID", kP24ResButtonId, Read::kSized, 0},

    // PIN data elements follow the status (below).
    {kMsgPinEntry, "P31_RES_STATUS", kP31ResStatus, Read::kSized, 0},

    {kMsgAuthorization, "P50_REQ_ACQUIRING_BANK", kP50ReqAcquiringBank, Read::kFixed, 1024},
    {kMsgAuthorization, "P50_REQ_MERCHANT_ID", kP50ReqMerchantId, Read::kFixed, 1024},
    {kMsgAuthorization, "P50_REQ_STORE_ID", kP50ReqStoreId, Read::kFixed, 1024},
    {kMsgAuthorization, "P50_REQ_PIN_PAD_ID", kP50ReqPinPadId, Read::kFixed, 1024},
    {kMsgAuthorization, "P50_REQ_ZIP_CODE", kP50ReqZipCode, Read::kFixed, 1024},
    {kMsgAuthorization, "P50_REQ_ACC_DATA_SOURCE", kP50ReqAccDataSource, Read::kFixed, 1024},
    {kMsgAuthorization, "P50_REQ_MAG_SWIPE_INFO", kP50ReqMagSwipeInfo, Read::kFixed, 1024},
    {kMsgAuthorization, "P50_REQ_PIN_LENGTH", kP50ReqPinLength, Read::kFixed, 1024},
    {kMsgAuthorization, "P50_REQ_PIN_ENCRYPTED_BLOCK", kP50ReqPinEncryptedBlock, Read::kFixed,
     1024},
    {kMsgAuthorization, "P50_REQ_PIN_KEY_SET_IDENTIFIER", kP50ReqPinKeySetIdentifier, Read::kFixed,
     1024},
    {kMsgAuthorization, "P50_REQ_PIN_DEVICE_ID", kP50ReqPinDeviceId, Read::kFixed, 1024},
    {kMsgAuthorization, "P50_REQ_PIN_ENCRYPTION_COUNTER", kP50ReqPinEncryptionCounter, Read::kFixed,
     1024},
    {kMsgAuthorization, "P50_REQ_TRANSACTION_AMOUNT", kP50ReqTransactionAmount, Read::kFixed, 1024},

    {kMsgTerminalIdentity, "P58_RES_SERIAL_NUMBER", kP58ResSerialNumber, Read::kFixed, 201},
    {kMsgTerminalIdentity, "P58_RES_MAC_ADDRESS", kP58ResMacAddress, Read::kFixed, 201},
    {kMsgTerminalIdentity, "P58_RES_IP_ADDRESS", kP58ResIpAddress, Read::kFixed, 201},

    // The tag list element follows the three status elements (below).
    {kMsgEmv3302, "P33_02_RES_STATUS", kP3302ResStatus, Read::kUpTo, 2},
    {kMsgEmv3302, "P33_02_RES_EMVH_CURRENT_PACKET_NBR", kP3302ResPacketNumber, Read::kUpTo, 1},
    {kMsgEmv3302, "P33_02_RES_EMVH_PACKET_TYPE", kP3302ResPacketType, Read::kUpTo, 1},

    {kMsgEmv3303, "P33_03_REQ_STATUS", kP3303ReqStatus, Read::kUpTo, 2},
    {kMsgEmv3303, "P33_03_REQ_EMVH_CURRENT_PACKET_NBR", kP3303ReqPacketNumber, Read::kUpTo, 1},
    {kMsgEmv3303, "P33_03_REQ_EMVH_PACKET_TYPE", kP3303ReqPacketType, Read::kUpTo, 1},

    {kMsgEmv3305, "P33_05_RES_STATUS", kP3305ResStatus, Read::kUpTo, 2},
    {kMsgEmv3305, "P33_05_RES_EMVH_CURRENT_PACKET_NBR", kP3305ResPacketNumber, Read::kUpTo, 1},
    {kMsgEmv3305, "P33_05_RES_EMVH_PACKET_TYPE", kP3305ResPacketType, Read::kUpTo, 1},

    {kMsgRawResponse, "RAW_PINPAD_RESPONSE_DATA", kPRawPinpadResponseData, Read::kSized, 0},
};

// EMV tag list element of each EMV answer.
struct TagListRow {
  int32_t message;
  const char* name;
};
constexpr TagListRow kTagListRows[] = {
    {kMsgEmv3302, "P33_02_EMV_TAGS"},
    {kMsgEmv3303, "P33_03_EMV_TAGS"},
    {kMsgEmv3305, "P33_05_EMV_TAGS"},
};

// Messages above this number have no elements.
constexpr int32_t kHighestDecodedMessage = kMsgRawResponse;

// A terminal that keeps answering a non-positive tag length other than "no more tags" (or a
// tag that cannot be read) is asked this many times in a row before the list ends.
constexpr int kMaxTagRetries = 16;

// Second card-read form: track 2 rebuilt from the third value when it is longer than this.
constexpr std::size_t kSecondFormTrackMinLength = 20;
// Where the rebuilt track 2 takes its pieces: the first six account digits, six zeros in place
// of the hidden middle digits, the next four, "=", the expiry, service code and discretionary
// digits, and zeros for the rest.
constexpr std::size_t kAccountHeadLength = 6;
constexpr char kHiddenDigits[] = "000000";
constexpr std::size_t kAccountTailOffset = 6;
constexpr std::size_t kAccountTailLength = 4;
constexpr char kTrack2Separator[] = "=";
constexpr std::size_t kExpiryOffset = 13;
constexpr std::size_t kExpiryAndServiceLength = 7;
constexpr char kTrack2Padding[] = "0000000000";

// PIN data layout: a 16-character PIN block, four unused characters, a 6-character key set
// identifier and a 10-character key serial number.
constexpr std::size_t kPinBlockLength = 16;
constexpr std::size_t kPinKsiOffset = 20;
constexpr std::size_t kPinKsiLength = 6;
constexpr std::size_t kPinKsnOffset = 26;
constexpr std::size_t kPinKsnLength = 10;
constexpr std::size_t kPinCidTailLength = kPinKsiLength + kPinKsnLength;

std::string ReadFixed(int32_t param, int size) {
  // One byte beyond the buffer stays NUL, so a value that fills the buffer still ends.
  std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\0');
  int32_t length = size;
  if (RBA_SDK_GetParam(param, buffer.data(), &length) != kRbaOk) return {};
  return std::string(buffer.data());
}

std::string ReadElement(const ElementRow& row) {
  switch (row.read) {
    case Read::kUpTo:
      return readParam(row.param, row.size);
    case Read::kSized:
      return readParamSized(row.param);
    case Read::kFixed:
      return ReadFixed(row.param, row.size);
  }
  return {};
}

// Track 2 of the second card-read form: account digits with the middle six zeroed, "=", and
// the expiry and service code; the rest of the encrypted value is not used.
std::string SecondFormTrack2(const std::string& value) {
  if (value.size() <= kSecondFormTrackMinLength) return {};
  return value.substr(0, kAccountHeadLength) + kHiddenDigits +
         value.substr(kAccountTailOffset, kAccountTailLength) + kTrack2Separator +
         value.substr(kExpiryOffset, kExpiryAndServiceLength) + kTrack2Padding;
}

// PIN data elements. Data shorter than its layout yields what it can fill, never more.
std::string PinDataElements() {
  const int length = RBA_SDK_GetParamLen(kP31ResPinData);
  if (length <= 0) return {};
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
  int32_t inOut = length;
  if (RBA_SDK_GetParam(kP31ResPinData, buffer.data(), &inOut) != kRbaOk) return {};
  const std::string data(buffer.data());
  const std::string pinBlock = SafeSubstr(data, 0, kPinBlockLength);
  const std::string ksi =
      data.size() > kPinKsiOffset ? data.substr(kPinKsiOffset, kPinKsiLength) : std::string();
  const std::string ksn =
      data.size() > kPinKsnOffset ? data.substr(kPinKsnOffset, kPinKsnLength) : std::string();
  const std::string cidTail =
      data.size() > kPinKsiOffset ? data.substr(kPinKsiOffset, kPinCidTailLength) : std::string();
  return XmlElement("P31_RES_PIN_DATA", data) + XmlElement("P31_RES_PIN_DATA_PINBLOCK", pinBlock) +
         XmlElement("P31_RES_PIN_DATA_KSI", ksi) + XmlElement("P31_RES_PIN_DATA_KSN", ksn) +
         XmlElement("P31_RES_PIN_DATA_TSYS_CID", pinBlock + cidTail);
}

// The EMV tags of an EMV answer as a tag list: "T" + tag in lower-case hexadecimal, ":", the
// value's bytes in lower-case hexadecimal, ";".
std::string EmvTagList(int32_t message) {
  std::string list;
  int retries = 0;
  while (retries < kMaxTagRetries) {
    const int length = RBA_SDK_GetTagParamLen(message);
    if (length == kRbaNoMoreTags) break;
    if (length <= 0) {
      ++retries;
      continue;
    }
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    int32_t inOut = length;
    const int tag = RBA_SDK_GetTagParam(message, buffer.data(), &inOut);
    if (tag < 0) {
      // The tag was not read, so the layer may offer it again: bounded like a bad length.
      ++retries;
      continue;
    }
    retries = 0;
    const std::size_t copied =
        inOut < 0 ? 0 : std::min(static_cast<std::size_t>(inOut), static_cast<std::size_t>(length));
    char key[16];
    std::snprintf(key, sizeof key, "T%x", static_cast<unsigned>(tag));
    list += TagListItem(key, BytesToHex(std::string(buffer.data(), copied)));
  }
  return list;
}

}  // namespace

void rbaMessageCallback(int32_t messageNumber) {
  std::string text = MessageIdElement(messageNumber);
  if (messageNumber >= 0 && messageNumber <= kHighestDecodedMessage) {
    for (const ElementRow& row : kElementRows)
      if (row.message == messageNumber) text += XmlElement(row.name, ReadElement(row));

    if (messageNumber == kMsgCardReadSecondForm)
      text += XmlElement("P23_RES_TRACK2", SecondFormTrack2(readParamSized(kP87ResTrack3)));
    if (messageNumber == kMsgPinEntry) text += PinDataElements();
    for (const TagListRow& row : kTagListRows)
      if (row.message == messageNumber) text += XmlElement(row.name, EmvTagList(messageNumber));
  }
  StoreResponse(messageNumber, text);
}

}  // namespace zt

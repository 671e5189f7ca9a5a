// The terminal's message and parameter numbers: one table of messages and one block of
// parameter numbers per message, shared by the terminal layer, the commands, the decoder and the
// PIN pad simulator. No message or parameter number is written as a bare literal elsewhere.
#pragma once

#include <cstdint>

namespace zt {

// Messages ------------------------------------------------------------------------------------
enum Message : int32_t {
  kMsgOffline = 0,
  kMsgOnline = 1,
  kMsgPaymentType = 4,
  kMsgUnitData = 7,
  kMsgCardStatus = 9,
  kMsgNewTransaction = 10,
  kMsgAmount = 13,
  kMsgTransactionType = 14,
  kMsgNumericInput = 21,
  kMsgCardRead = 23,
  kMsgForm = 24,
  kMsgSetVariable = 28,
  kMsgGetVariable = 29,
  kMsgShowAd = 30,
  kMsgPinEntry = 31,
  kMsgAuthorization = 50,
  kMsgCustom51 = 51,
  kMsgTerminalIdentity = 58,
  kMsgConfigWrite = 60,
  kMsgConfigRead = 61,
  kMsgFileWrite = 62,
  kMsgCardReadSecondForm = 87,
  kMsgRestart = 97,
  kMsgEmv3300 = 112,
  kMsgEmv3301 = 113,
  kMsgEmv3302 = 114,
  kMsgEmv3303 = 115,
  kMsgEmv3304 = 116,
  kMsgEmv3305 = 117,
  kMsgRawResponse = 141,
  kMsgP2peTrack = 1001,  // slot only: the encrypted tracks read by GETP2PETRACK
};

struct MessageInfo {
  int32_t number;
  const char* name;
  // The terminal answers at once: RBA_SDK_ProcessMessage returns after the answer, whose values
  // the command reads itself. Such answers never reach the message callback.
  bool immediateAnswer;
};

constexpr MessageInfo kMessageCatalogue[] = {
    {kMsgOffline, "offline", false},
    {kMsgOnline, "online", false},
    {kMsgPaymentType, "payment type", false},
    {kMsgUnitData, "unit data", true},
    {kMsgCardStatus, "card status", false},
    {kMsgNewTransaction, "new transaction", false},
    {kMsgAmount, "amount", false},
    {kMsgTransactionType, "transaction type", false},
    {kMsgNumericInput, "numeric input", false},
    {kMsgCardRead, "card read", false},
    {kMsgForm, "form", false},
    {kMsgSetVariable, "set variable", false},
    {kMsgGetVariable, "get variable", true},
    {kMsgShowAd, "show advertisement", false},
    {kMsgPinEntry, "PIN entry", false},
    {kMsgAuthorization, "authorization", false},
    {kMsgCustom51, "custom 51", false},
    {kMsgTerminalIdentity, "terminal identity", false},
    {kMsgConfigWrite, "configuration write", false},
    {kMsgConfigRead, "configuration read", true},
    {kMsgFileWrite, "file write", true},
    {kMsgCardReadSecondForm, "card read, second form", false},
    {kMsgRestart, "restart", false},
    {kMsgEmv3300, "EMV 33.00", false},
    {kMsgEmv3301, "EMV 33.01", true},
    {kMsgEmv3302, "EMV 33.02", false},
    {kMsgEmv3303, "EMV 33.03", false},
    {kMsgEmv3304, "EMV 33.04", false},
    {kMsgEmv3305, "EMV 33.05", false},
    {kMsgRawResponse, "raw response", false},
};

constexpr const MessageInfo* FindMessage(int32_t number) {
  for (const MessageInfo& m : kMessageCatalogue)
    if (m.number == number) return &m;
  return nullptr;
}

constexpr bool IsImmediateAnswer(int32_t number) {
  const MessageInfo* m = FindMessage(number);
  return m && m->immediateAnswer;
}

// Parameters, by message ----------------------------------------------------------------------
enum Param : int32_t {
  // 00 offline
  kP00ReqReasonCode = 0,          // request: "1111"
  kP00ResReasonCode = 1,
  // 01 online
  kP01ReqAppId = 2,
  kP01ReqParamId = 3,
  // 04 payment type
  kP04ReqForcePaymentType = 8,
  kP04ReqPaymentType = 9,
  kP04ReqAmount = 10,
  // 07 unit data (answer)
  kP07ResDevice = 15,
  kP07ResUnitSerialNumber = 16,
  kP07ResApplicationVersion = 22,
  kP07ResManufacturingSerialNumber = 27,
  kP07ResEmvDcKernelType = 28,
  // 09 card status (answer)
  kP09ResCardType = 77,
  kP09ResMsgVersion = 78,
  kP09ResTransactionType = 79,
  kP09ResCardStatus = 80,
  // 10 new transaction
  kP10ReqClearLineDisplay = 81,
  kP10ResDestination = 82,
  // 13 amount
  kP13ReqAmount = 94,
  // 14 transaction type
  kP14ReqTxnType = 97,
  // 21 numeric input
  kP21ReqDisplayFormat = 154,      // c
  kP21ReqMinLength = 155,          // d
  kP21ReqMaxLength = 156,          // e
  kP21ReqPromptIndex = 157,        // a
  kP21ReqDefaultText = 158,        // b
  kP21ReqFormName = 159,
  kP21ResExitType = 160,
  kP21ResInputData = 161,
  // 23 card read
  kP23ReqPromptText = 164,
  kP23ResExitType = 168,
  kP23ResCardSource = 169,
  kP23ResTrack1 = 170,
  kP23ResTrack2 = 171,
  kP23ResTrack3 = 172,
  // 24 form
  kP24ReqFormName = 175,
  kP24ReqElementKind = 176,
  kP24ReqElementId = 177,
  kP24ReqElementValue = 178,
  kP24ResExitType = 181,
  kP24ResKeyId = 182,
  kP24ResButtonId = 183,
  kP24ResButtonState = 184,
  // 28 set variable
  kP28ReqResponseType = 202,
  kP28ReqVariableId = 203,
  kP28ReqVariableData = 204,
  // 29 get variable
  kP29ReqVariableId = 207,
  kP29ResStatus = 208,
  kP29ResVariableId = 209,
  kP29ResVariableData = 210,
  // 31 PIN entry
  kP31ReqCustomerAccountPrefix = 212,  // "D"
  kP31ReqSetEncryptionConfiguration = 213,
  kP31ReqPromptIndex = 214,
  kP31ReqAccountNumber = 215,
  kP31ResStatus = 217,
  kP31ResPinData = 218,
  // 50 authorization (host's answer)
  kP50ReqAcquiringBankAnswer = 262,
  kP50ReqMerchantIdAnswer = 263,
  kP50ReqStoreIdAnswer = 264,
  kP50ReqPinPadIdAnswer = 265,
  kP50ReqStandardIndustryAnswer = 266,
  kP50ReqResponseText = 267,
  // 50 authorization (terminal's request)
  kP50ReqAcquiringBank = 268,
  kP50ReqMerchantId = 269,
  kP50ReqStoreId = 270,
  kP50ReqPinPadId = 271,
  kP50ReqZipCode = 274,
  kP50ReqAccDataSource = 279,
  kP50ReqMagSwipeInfo = 280,
  kP50ReqPinLength = 281,
  kP50ReqPinEncryptedBlock = 282,
  kP50ReqPinKeySetIdentifier = 284,
  kP50ReqPinDeviceId = 285,
  kP50ReqPinEncryptionCounter = 286,
  kP50ReqTransactionAmount = 287,
  // 51 custom
  kP51ReqParam290 = 290,
  kP51ReqParam291 = 291,
  // 58 terminal identity
  kP58ResSerialNumber = 313,
  kP58ResMacAddress = 314,
  kP58ResIpAddress = 315,
  // 60 configuration write
  kP60ReqGroupNum = 316,
  kP60ReqIndexNum = 317,
  kP60ReqDataConfigParameter = 319,
  // 61 configuration read
  kP61ReqGroupNum = 321,
  kP61ReqIndexNum = 322,
  kP61ResStatus = 324,
  kP61ResGroupNum = 325,
  kP61ResIndexNum = 326,
  kP61ResDataConfigParameter = 328,
  // 62 file write
  kP62ReqPacketType = 329,
  kP62ReqParam330 = 330,
  kP62ReqSegmentNumber = 331,
  kP62ReqParam332 = 332,
  kP62ReqParam333 = 333,
  kP62ReqParam334 = 334,
  kP62ReqFileName = 335,
  kP62ReqData = 336,
  kP62ResStatus = 338,
  kP62ResFileLength = 339,
  // 87 card read, second form
  kP87ReqPromptText = 436,
  kP87ResExitType = 440,
  kP87ResCardSource = 441,
  kP87ResTrack3 = 442,
  // 33.00
  kP3300ReqStatus = 541,
  kP3300ReqPacketNumber = 542,
  kP3300ReqPacketType = 543,
  kP3300ReqParam544 = 544,
  kP3300ReqParam545 = 545,
  kP3300ReqParam546 = 546,
  // 33.01
  kP3301ReqStatus = 551,
  kP3301ReqPacketNumber = 552,
  kP3301ReqPacketType = 553,
  kP3301ReqParam554 = 554,
  kP3301ReqParam555 = 555,
  kP3301ReqParam556 = 556,
  kP3301ResChipCard = 561,
  // 33.02
  kP3302ResStatus = 594,
  kP3302ResPacketNumber = 595,
  kP3302ResPacketType = 596,
  // 33.03
  kP3303ReqStatus = 598,
  kP3303ReqPacketNumber = 599,
  kP3303ReqPacketType = 600,
  // 33.04
  kP3304ReqStatus = 602,
  kP3304ReqPacketNumber = 603,
  kP3304ReqPacketType = 604,
  // 33.05
  kP3305ResStatus = 609,
  kP3305ResPacketNumber = 610,
  kP3305ResPacketType = 611,
  // 141 raw response; also reset by onRbaConnected
  kPRawPinpadResponseData = 761,
  kPParam760 = 760,
};

// Display variables that hold the four lines of the running total (set with message 28).
constexpr const char* kTotalDisplayVariables[] = {"000111", "000112", "000113", "000114"};

// EMV tags the host adds to message 33.04.
enum EmvTag : int32_t {
  kTag1004Flag = 0x1004,
  kTag8AAuthResponseCode = 0x8A,
  kTag91IssuerAuthenticationData = 0x91,
  kTag71IssuerScript1 = 0x71,
  kTag72IssuerScript2 = 0x72,
};

}  // namespace zt

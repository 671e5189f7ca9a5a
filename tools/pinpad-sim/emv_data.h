// The card's data as the terminal reports it: magnetic tracks, keyed data, PIN data and the EMV
// tag lists of 33.02, 33.03 and 33.05, built from the scenario's card and the transaction so far.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scenario.h"
#include "terminal_library/wire_protocol.h"

namespace zt::sim {

// EMV tags the simulated card and terminal report.
enum SimTag : std::uint32_t {
  kTag4FAid = 0x4F,
  kTag50Label = 0x50,
  kTag57Track2Equivalent = 0x57,
  kTag5APan = 0x5A,
  kTag5F20CardholderName = 0x5F20,
  kTag5F24Expiry = 0x5F24,
  kTag5F2ACurrency = 0x5F2A,
  kTag5F34PanSequence = 0x5F34,
  kTag82Aip = 0x82,
  kTag84DfName = 0x84,
  kTag8AAuthResponseCode = 0x8A,
  kTag95Tvr = 0x95,
  kTag99PinData = 0x99,
  kTag9ADate = 0x9A,
  kTag9BTsi = 0x9B,
  kTag9CTransactionType = 0x9C,
  kTag9F02Amount = 0x9F02,
  kTag9F03OtherAmount = 0x9F03,
  kTag9F06Aid = 0x9F06,
  kTag9F10IssuerAppData = 0x9F10,
  kTag9F1ACountry = 0x9F1A,
  kTag9F21Time = 0x9F21,
  kTag9F26Cryptogram = 0x9F26,
  kTag9F27CryptogramInfo = 0x9F27,
  kTag9F33Capabilities = 0x9F33,
  kTag9F34CvmResults = 0x9F34,
  kTag9F35TerminalType = 0x9F35,
  kTag9F36Atc = 0x9F36,
  kTag9F37Unpredictable = 0x9F37,
  kTag9F39EntryMode = 0x9F39,
  kTag1010ErrorCode = 0x1010,
  kTag1004Flag = 0x1004,
};

// Cryptogram information data: what the card decided.
constexpr const char* kCidArqc = "80";  // go online
constexpr const char* kCidTc = "40";    // approved
constexpr const char* kCidAac = "00";   // declined

// What the transaction has told the terminal so far.
struct TransactionFacts {
  std::string amountDigits;  // message 13, nine digits ("000001250"); empty when not set
  int counter = 1;           // application transaction counter, one per card read
};

// Magnetic tracks as the reader returns them, sentinels included.
std::string SwipedTrack1(const CardSpec& card);
std::string SwipedTrack2(const CardSpec& card);
// Keyed entry as track 2: ";" PAN "=" YYMM, seven filler digits, then the CVV, so that the CVV
// starts 11 characters after the "=".
std::string KeyedTrack2(const CardSpec& card);
// Second card-read form (442): first six and last four digits of the PAN, "000", expiry and
// service code, then the encrypted block.
std::string EncryptedTrack3(const CardSpec& card);
// P2PE track variable value (encrypted, hexadecimal) for track n (1, 2, 3).
std::string EncryptedTrackVariable(const CardSpec& card, int track);

// 36 characters: 16-character PIN block, "FFFF", 6-character key set id, 10-character KSN.
// The PIN never appears in it in the clear.
std::string PinData(const std::string& pin, const std::string& pan, int counter);

std::vector<wire::Tag> Tags3302(const Scenario& s, const TransactionFacts& facts);
std::vector<wire::Tag> Tags3303(const Scenario& s, const TransactionFacts& facts);
// Final decision after the host's answer (`hostCode`, the text of 8A in 33.04).
std::vector<wire::Tag> Tags3305(const Scenario& s, const TransactionFacts& facts,
                                const std::string& hostCode);
// The terminal ended the dialogue itself: error code in 1010 (or an offline decision in 8A).
std::vector<wire::Tag> Tags3305Early(const Scenario& s, const TransactionFacts& facts,
                                     const std::string& errorCode, const std::string& decision);
// Quick Chip: the whole card data and the terminal's decision in one 33.05.
std::vector<wire::Tag> Tags3305QuickChip(const Scenario& s, const TransactionFacts& facts);

// Replaces, adds or removes tags as the scenario's overrides say.
void ApplyOverrides(const std::vector<TagOverride>& overrides, std::vector<wire::Tag>* tags);

}  // namespace zt::sim

// Tag-list work shared by the EMV and Quick Chip processes: the items they read, the terminal's
// EMV answers as upper-cased lists, the 33.02/33.03 merge, the chip's track 2 equivalent, the
// host's response code for the card, and the form of a list that may go to the trace log.
#pragma once

#include <string>

namespace zt {
namespace emv {

// Elements of the terminal's EMV answers that hold their tag lists.
constexpr char kAnswerTags3302[] = "P33_02_EMV_TAGS";
constexpr char kAnswerTags3303[] = "P33_03_EMV_TAGS";
constexpr char kAnswerTags3305[] = "P33_05_EMV_TAGS";

// Tag-list keys the chip flows read or add.
constexpr char kItem57Track2Equivalent[] = "T57";
constexpr char kItemFF1FEncryptedTrack[] = "TFF1F";
constexpr char kItemFF21ClearTrack[] = "TFF21";
constexpr char kItem99PinData[] = "T99";
constexpr char kItem1010ErrorCode[] = "T1010";
constexpr char kItem8AAuthResponseCode[] = "T8A";
constexpr char kItem91IssuerAuthenticationData[] = "T91";
constexpr char kItem71IssuerScript1[] = "T71";
constexpr char kItem72IssuerScript2[] = "T72";
constexpr char kItem9F27CryptogramInfo[] = "T9F27";
constexpr char kItemDF79KernelType[] = "TDF79";
constexpr char kItemDF78SerialNumber[] = "TDF78";

// Response codes the host's answer gives the card when the gateway sent none.
constexpr char kResponseApproved[] = "00";
constexpr char kResponseDeclined[] = "05";

}  // namespace emv

// The EMV tag list of a terminal answer text (element such as "P33_02_EMV_TAGS"), upper-cased.
std::string EmvAnswerTags(const std::string& response, const std::string& element);

// The 33.02 list with the 33.03 list over it: items of `first` whose key `second` does not hold
// keep their order and come first, then `second` as a whole; every item ends with ";".
std::string MergeTagLists(const std::string& first, const std::string& second);

// Track 2 equivalent data (tag 57) as a track: separator "D" becomes "=", filler "F" goes.
std::string ChipTrack2(const std::string& track2Equivalent);

// The response code the card receives from the EMV answer's 8A item. The code is two characters;
// the gateway may write them as hexadecimal bytes ("3030" for "00"). Only a four-digit value
// that decodes to two printable characters is read that way: a plain two-character code such as
// "51" is taken as it is (it would otherwise decode to "Q").
std::string HostResponseCode(const std::string& item8A);
// "00" for the gateway status "APPROVAL" (XML) or "approved" (VAZI), else "05".
std::string DefaultResponseCode(const std::string& status);

// The list with the values of the items that carry card or PIN data (track 2 equivalent, card
// number, track 1 data, PIN data, track items) replaced by "***", so it may go to the trace log.
std::string MaskedTagList(const std::string& list);

}  // namespace zt

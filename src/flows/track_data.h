// Card data from a card-read answer: the cleaned tracks, the track sent to the gateway, card
// number, expiry, service code, keyed CVV2 and cardholder name; and the card-status check the
// chip flows run between steps.
#pragma once

#include <string>

#include "record/transaction_record.h"

namespace zt {

// Reads the card-read answer (message 23) into the record: tracks (cleaned), card-source flags,
// and for a keyed entry (source "H") card number, expiry and CVV2. Sets resultText to
// track1 + "|" + track2 + "|" + track3.
void AcceptCardRead(TransactionRecord& record, const std::string& response);

// Track 1 as the gateway takes it: a leading "%M" becomes "%B".
std::string CleanTrack1(const std::string& track1);
// Track 2 without its start sentinel ";" and without its end sentinel "?" and the check
// character that may follow it.
std::string CleanTrack2(const std::string& track2);

// Fills NAME, trackData, accountNumber and expiry. Raises 734 "TRACKDATA IS EMPTY" when there
// is no track to send.
bool ParseTrackData(TransactionRecord& record);

// Reads the card-status slot (9). A card reported removed ("R" or "P") raises 717, after
// reversing the gateway transaction when `reverseOnRemoval` is set. Returns the status text.
std::string CheckCardStatus(TransactionRecord& record, bool reverseOnRemoval);

std::string CardNumberFromTrack(const std::string& track);
std::string ExpiryFromTrack(const std::string& track);       // YYMM
std::string ServiceCodeFromTrack(const std::string& track);
std::string Cvv2FromKeyedData(const std::string& keyed);
// Printable characters of a tag-list value read as hexadecimal digit pairs.
std::string TagText(const std::string& tagList, const std::string& key);

}  // namespace zt

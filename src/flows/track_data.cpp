/*
 * Turns a card read into the record's track, account number, expiry, CVV2 and name fields.
 * AcceptCardRead cleans the tracks from the read answer, marks a chip or keyed source and, for a
 * keyed entry, derives account number, expiry and CVV2 at once. ParseTrackData builds on those
 * fields: the name, and for a card not keyed, the track to send with its account number and
 * expiry. The helpers read both the track 1 layout (split by '^') and the track 2 layout (split by
 * '=').
 */
#include "flows/track_data.h"

#include <cstdlib>

#include "record/error_codes.h"
#include "text/text_helpers.h"

namespace zt {
namespace {

// Answer elements of a card read.
const char kExitCardSource[] = "P23_RES_CARD_SOURCE";
const char kTrack1[] = "P23_RES_TRACK1";
const char kTrack2[] = "P23_RES_TRACK2";
const char kTrack3[] = "P23_RES_TRACK3";

const char kSourceInsertedChip[] = "S";
const char kSourceKeyed[] = "H";

// Expiry (YYMM) stands right behind the track's separator; the service code five characters
// behind it; a keyed entry's CVV2 eleven characters behind its last "=".
constexpr std::size_t kExpiryLength = 4;
constexpr std::size_t kServiceCodeOffset = 5;
constexpr std::size_t kServiceCodeLength = 3;
constexpr std::size_t kCvv2Offset = 11;

// Position of the last "^" at or after `lowest`, or npos.
std::size_t LastCaret(const std::string& text, std::size_t lowest) {
  // Only the very last '^' is considered: with lowest 1, "^AB" gives npos because its sole caret
  // is at 0.
  const std::size_t p = text.rfind('^');
  return (p == std::string::npos || p < lowest) ? std::string::npos : p;
}

// Four characters (YY then MM) behind the separator at `p`; "" when the text ends sooner.
std::string ExpiryBehind(const std::string& text, std::size_t p) {
  // E.g. a separator at 16 needs at least 21 characters and yields characters 17 to 20.
  if (text.size() < p + 1 + kExpiryLength) return {};
  return text.substr(p + 1, kExpiryLength);
}

std::string ServiceCodeBehind(const std::string& text, std::size_t p) {
  return SafeSubstr(text, p + kServiceCodeOffset, kServiceCodeLength);
}

}  // namespace

std::string CleanTrack1(const std::string& track1) {
  // Only a leading "%M" changes, to "%B"; CardNumberFromTrack takes the account number from behind
  // the first 'B'.
  if (track1.compare(0, 2, "%M") == 0) return "%B" + track1.substr(2);
  return track1;
}

std::string CleanTrack2(const std::string& track2) {
  std::string t = track2;
  // E.g. ";123=2512?7" loses the start sentinel here and "?7" below, leaving "123=2512".
  if (!t.empty() && t.front() == ';') t.erase(0, 1);
  // The end sentinel may be followed by the check character; both go, no data digit does.
  if (!t.empty() && t.back() == '?') {
    t.pop_back();
  } else if (t.size() >= 2 && t[t.size() - 2] == '?') {
    t.resize(t.size() - 2);
  }
  return t;
}

void AcceptCardRead(TransactionRecord& record, const std::string& response) {
  const std::string source = TagValue(response, kExitCardSource);
  // A chip read clears ISEMVFALLBACK, so ParseTrackData does not then force track 2 and drop track
  // 1.
  if (source == kSourceInsertedChip) {
    record.chipRead = true;
    record.ISEMVFALLBACK = false;
  }
  record.track1 = CleanTrack1(TagValue(response, kTrack1));
  record.track2 = CleanTrack2(TagValue(response, kTrack2));
  record.track3 = TagValue(response, kTrack3);
  if (source == kSourceKeyed) {
    record.keyedEntry = true;
    // The account number is the text before the first '=', or all of track 2 when there is none.
    const std::size_t p = record.track2.find('=');
    record.accountNumber = p == std::string::npos ? record.track2 : record.track2.substr(0, p);
    if (!record.accountNumber.empty() && record.accountNumber.front() == ';')
      record.accountNumber.erase(0, 1);
    record.expiry = p == std::string::npos ? SafeSubstr(record.track2, 0, kExpiryLength)
                                           : SafeSubstr(record.track2, p + 1, kExpiryLength);
    record.cvv2 = Cvv2FromKeyedData(record.track2);
  }
  record.resultText = record.track1 + "|" + record.track2 + "|" + record.track3;
}

bool ParseTrackData(TransactionRecord& record) {
  if (!record.emvTags.empty()) {
    record.NAME = TagText(record.emvTags, "T5F20");
  } else if (!record.track1.empty()) {
    // The name stands between the first and the last "^" (position 0 is not a separator).
    const std::size_t last = LastCaret(record.track1, 1);
    const std::size_t first = record.track1.find('^');
    // A keyed entry keeps the NAME it has. E.g. "%B12^AB^99": carets at 4 and 7 give "AB".
    if (last != std::string::npos && !record.keyedEntry) {
      record.NAME = first == last ? record.track1.substr(first + 1)
                                  : record.track1.substr(first + 1, last - first - 1);
    }
  }
  // Keyed entries stop here: account number, expiry and CVV2 came from AcceptCardRead, and
  // trackData is left unchanged.
  if (record.keyedEntry) return true;

  // Track 1 is used unless it is empty, or the card is debit and track 2 is present.
  record.trackData = (!record.track1.empty() && (!record.ISDEBIT || record.track2.empty()))
                         ? record.track1
                         : record.track2;
  // Fallback always sends track 2, even an empty one, which then fails just below.
  if (record.ISEMVFALLBACK) {
    record.trackData = record.track2;
    record.track1.clear();
  }
  if (record.trackData.empty()) {
    record.errorMessage = "TRACKDATA IS EMPTY";
    throw FlowError(kErrTrackDataEmpty);
  }
  record.accountNumber = CardNumberFromTrack(record.trackData);
  record.expiry = ExpiryFromTrack(record.trackData);
  return true;
}

// E.g. "%B12^AB^99" gives "12"; "" when 'B' is missing or after the first caret. For track 2, the
// first ';' goes and the text before '=' is taken.
std::string CardNumberFromTrack(const std::string& track) {
  if (track.empty()) return {};
  if (track.find('^') != std::string::npos) {
    const std::size_t b = track.find('B');
    const std::size_t caret = track.find('^');
    if (b == std::string::npos || caret <= b) return {};
    return track.substr(b + 1, caret - b - 1);
  }
  std::string t = track;
  const std::size_t semicolon = t.find(';');
  if (semicolon != std::string::npos) t.erase(semicolon, 1);
  const std::size_t eq = t.find('=');
  return eq == std::string::npos ? std::string() : t.substr(0, eq);
}

std::string ExpiryFromTrack(const std::string& track) {
  if (track.empty()) return {};
  const std::size_t eq = track.find('=');
  // Track 2 is tried first: "12=2512" gives "2512"; a track 1 uses its last '^'.
  if (eq != std::string::npos) return ExpiryBehind(track, eq);
  const std::size_t caret = LastCaret(track, 0);
  return caret == std::string::npos ? std::string() : ExpiryBehind(track, caret);
}

// E.g. "12=2512101" gives "101", the three characters behind the expiry.
std::string ServiceCodeFromTrack(const std::string& track) {
  if (track.empty()) return {};
  const std::size_t eq = track.find('=');
  if (eq != std::string::npos) return ServiceCodeBehind(track, eq);
  const std::size_t caret = LastCaret(track, 0);
  return caret == std::string::npos ? std::string() : ServiceCodeBehind(track, caret);
}

std::string Cvv2FromKeyedData(const std::string& keyed) {
  if (keyed.empty()) return {};
  const std::size_t eq = keyed.rfind('=');
  if (eq == std::string::npos) return {};
  const std::string rest = SafeSubstr(keyed, eq + kCvv2Offset);
  // A six-character rest carries a three-digit CVV2 and three filler digits.
  std::string cvv = rest.size() == 6 ? rest.substr(0, 3) : rest.substr(0, 4);
  if (cvv == "0000" || cvv == "000") cvv.clear();
  return cvv;
}

std::string TagText(const std::string& tagList, const std::string& key) {
  const std::string hex = TagListValue(tagList, key);
  std::string out;
  // E.g. "414200" gives "AB": each hex pair becomes one byte, and pairs outside 0x20 to 0x7E, or
  // not hex, are dropped.
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const std::string pair = hex.substr(i, 2);
    const unsigned long c = std::strtoul(pair.c_str(), nullptr, 16);
    if (c >= 0x20 && c <= 0x7E) out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace zt

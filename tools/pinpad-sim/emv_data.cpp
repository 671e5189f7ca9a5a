/*
 * Builds the card data the simulated PIN pad sends: swiped and keyed track text, encrypted track
 * and PIN block values, and the EMV tag lists of messages 33.02, 33.03 and 33.05, the last in a
 * normal, an early and a Quick Chip form. Values a real card would compute come from MixedHex, a
 * hash of the PAN, a label and the transaction counter, so the same card and counter give the same
 * digits, while date and time come from the local clock. CardTags holds the tags that 33.02 and
 * the Quick Chip 33.05 share. Each Tags33xx function ends by passing its list through
 * ApplyOverrides with the scenario's overrides for that message, so those overrides have the last
 * word.
 */
#include "emv_data.h"

#include <cstdio>

#include "platform/platform.h"
#include "text/text_helpers.h"

namespace zt::sim {
namespace {

// Deterministic pseudo-random hexadecimal digits standing in for what a real card or
// encryption key would produce (cryptograms, PIN blocks, encrypted tracks). Not reversible
// by reading it, which is all a simulator needs.
std::string MixedHex(const std::string& seed, std::size_t digits) {
  // Hashes every seed byte into h, then each output digit takes the low four bits of h after
  // another shift-multiply-shift round, so equal seeds always give equal digits and any digit
  // count can be asked for.
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : seed) h = (h ^ c) * 1099511628211ull;
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  while (out.size() < digits) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    out.push_back(kDigits[h & 0x0F]);
  }
  return out;
}

// Turns hex text into the raw bytes a tag carries; for example "0840" becomes two bytes.
std::string Bytes(const std::string& hex) {
  std::string b;
  HexToBytes(hex, &b);
  return b;
}

// Odd-length digit strings get a trailing F so they fill whole bytes; for example a 15-digit PAN
// becomes 16 digits, 8 bytes.
std::string Padded(std::string digits) {
  if (digits.size() % 2 != 0) digits.push_back('F');
  return digits;
}

// Only these three kinds count as contactless; the AIP and entry mode tags below take their other
// value for every other kind.
bool Contactless(const CardSpec& card) {
  return card.kind == CardKind::kContactless || card.kind == CardKind::kQuickChipContactless ||
         card.kind == CardKind::kContactlessMsd;
}

// Date and time tags read the local clock, so they change between calls even when everything else
// repeats.
std::string LocalNow(const char* pattern) {
  return platform::FormatTime(platform::LocalTime(platform::Now()), pattern);
}

// Left-pads to 12 digits, which is 6 bytes once converted, and a longer amount keeps its last 12
// digits; for example "1234" gives "000000001234".
std::string AmountBcd(const TransactionFacts& facts) {
  std::string digits = facts.amountDigits;
  if (digits.size() > 12) digits = digits.substr(digits.size() - 12);
  return std::string(12 - digits.size(), '0') + digits;
}

// Keeps the low 16 bits as four upper-case hex digits; for example counter 26 gives "001A" and
// 65537 gives "0001".
std::string Counter(int counter) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", counter & 0xFFFF);
  return buf;
}

std::string CvmResults(const CardSpec& card) {
  // 42 03 00: enciphered PIN online, successful; 1E 03 00: signature.
  return card.onlinePin ? "420300" : "1E0300";
}

// Appends, so the order of the Put calls is the order of the tags in the message.
void Put(std::vector<wire::Tag>* tags, std::uint32_t tag, const std::string& bytes) {
  tags->push_back({tag, bytes});
}

// The card's own data and the terminal's view of the transaction, common to 33.02 and the
// Quick Chip 33.05.
std::vector<wire::Tag> CardTags(const Scenario& s, const TransactionFacts& facts,
                                const char* cryptogramInfo) {
  const CardSpec& c = s.card;
  std::vector<wire::Tag> t;
  // PAN and expiry are separated by D and the result is padded with F when odd; for example a
  // 16-digit PAN gives 16+1+4+3+7 = 31 digits, padded to 32, which is 16 bytes.
  const std::string track2 = Padded(c.pan + "D" + c.expiry + c.serviceCode + "1234567");
  Put(&t, kTag4FAid, Bytes(c.aid));
  Put(&t, kTag50Label, c.label);
  Put(&t, kTag57Track2Equivalent, Bytes(track2));
  Put(&t, kTag5APan, Bytes(Padded(c.pan)));
  // The cardholder name goes in as text and is left out when empty.
  if (!c.name.empty()) Put(&t, kTag5F20CardholderName, c.name);
  Put(&t, kTag5F24Expiry, Bytes(c.expiry + "31"));
  Put(&t, kTag5F2ACurrency, Bytes("0840"));
  Put(&t, kTag5F34PanSequence, Bytes("01"));
  Put(&t, kTag82Aip, Bytes(Contactless(c) ? "2000" : "1980"));
  Put(&t, kTag84DfName, Bytes(c.aid));
  Put(&t, kTag95Tvr, Bytes("0000008000"));
  Put(&t, kTag9ADate, Bytes(LocalNow("%y%m%d")));
  Put(&t, kTag9CTransactionType, Bytes("00"));
  Put(&t, kTag9F02Amount, Bytes(AmountBcd(facts)));
  Put(&t, kTag9F03OtherAmount, Bytes("000000000000"));
  Put(&t, kTag9F06Aid, Bytes(c.aid));
  Put(&t, kTag9F10IssuerAppData, Bytes("06010A03A00000"));
  Put(&t, kTag9F1ACountry, Bytes("0840"));
  Put(&t, kTag9F21Time, Bytes(LocalNow("%H%M%S")));
  // Seeded with the PAN, "ARQC" and the counter, the same seed Tags3303 uses, so 33.02 and 33.03
  // carry the same cryptogram.
  Put(&t, kTag9F26Cryptogram, Bytes(MixedHex(c.pan + "ARQC" + std::to_string(facts.counter), 16)));
  Put(&t, kTag9F27CryptogramInfo, Bytes(cryptogramInfo));
  Put(&t, kTag9F33Capabilities, Bytes("E0F8C8"));
  Put(&t, kTag9F34CvmResults, Bytes(CvmResults(c)));
  Put(&t, kTag9F35TerminalType, Bytes("22"));
  Put(&t, kTag9F36Atc, Bytes(Counter(facts.counter)));
  Put(&t, kTag9F37Unpredictable, Bytes(MixedHex(c.pan + "UN" + std::to_string(facts.counter), 8)));
  Put(&t, kTag9F39EntryMode, Bytes(Contactless(c) ? "07" : "05"));
  // Only cards with onlinePin carry tag 99, and its value is PinData's hex text as it is, not
  // converted to bytes.
  if (c.onlinePin) Put(&t, kTag99PinData, PinData(s.customer.pin, c.pan, facts.counter));
  return t;
}

}  // namespace

// A scenario track string is returned exactly, even when empty; otherwise track 1 is built from
// PAN, name, expiry and service code.
std::string SwipedTrack1(const CardSpec& card) {
  if (card.track1) return *card.track1;
  return "%B" + card.pan + "^" + card.name + "^" + card.expiry + card.serviceCode +
         "1000000000000000?";
}

std::string SwipedTrack2(const CardSpec& card) {
  if (card.track2) return *card.track2;
  return ";" + card.pan + "=" + card.expiry + card.serviceCode + "10000000000?";
}

// Keyed data is PAN, expiry, seven zeros and the CVV, without the trailing '?' that a swiped track
// 2 ends with.
std::string KeyedTrack2(const CardSpec& card) {
  if (card.track2) return *card.track2;
  return ";" + card.pan + "=" + card.expiry + "0000000" + card.cvv;
}

// The first six and last four PAN digits stay readable, followed by expiry, service code and 48
// hashed hex digits.
std::string EncryptedTrack3(const CardSpec& card) {
  if (card.encryptedTrack3) return *card.encryptedTrack3;
  const std::string& pan = card.pan;
  return pan.substr(0, 6) + pan.substr(pan.size() - 4) + "000" + card.expiry + card.serviceCode +
         MixedHex(pan + card.expiry + "TRACK", 48);
}

// Track 1 gets 112 hex digits and any other track number gets 64.
std::string EncryptedTrackVariable(const CardSpec& card, int track) {
  return MixedHex(card.pan + "P2PE" + std::to_string(track), track == 1 ? 112 : 64);
}

// The result is 16 hashed hex digits, "FFFF987654", then "3210E" plus the counter's low 20 bits as
// five hex digits; for example counter 1 ends in "3210E00001", 36 characters in all.
std::string PinData(const std::string& pin, const std::string& pan, int counter) {
  const std::string block = MixedHex(pin + "|" + pan + "|" + std::to_string(counter), 16);
  char ksn[16];
  // ksn holds the 10 characters plus the terminator; masking the counter to 20 bits keeps the hex
  // part at five digits so it fits.
  std::snprintf(ksn, sizeof ksn, "3210E%05X", counter & 0xFFFFF);
  return block + "FFFF" + "987654" + ksn;
}

// ApplyOverrides runs last, so the scenario's tags replace, remove or add to the generated ones.
std::vector<wire::Tag> Tags3302(const Scenario& s, const TransactionFacts& facts) {
  std::vector<wire::Tag> t = CardTags(s, facts, kCidArqc);
  ApplyOverrides(s.card.tags3302, &t);
  return t;
}

// Carries only these six tags, none of the card data that 33.02 sends.
std::vector<wire::Tag> Tags3303(const Scenario& s, const TransactionFacts& facts) {
  std::vector<wire::Tag> t;
  Put(&t, kTag95Tvr, Bytes("0000008000"));
  Put(&t, kTag9BTsi, Bytes("E800"));
  Put(&t, kTag9F10IssuerAppData, Bytes("06010A03A00000"));
  Put(&t, kTag9F26Cryptogram,
      Bytes(MixedHex(s.card.pan + "ARQC" + std::to_string(facts.counter), 16)));
  Put(&t, kTag9F27CryptogramInfo, Bytes(kCidArqc));
  Put(&t, kTag9F34CvmResults, Bytes(CvmResults(s.card)));
  ApplyOverrides(s.card.tags3303, &t);
  return t;
}

std::vector<wire::Tag> Tags3305(const Scenario& s, const TransactionFacts& facts,
                                const std::string& hostCode) {
  // Approval needs host code "00" and a card that does not decline; any other code, or
  // cardDeclines, selects kCidAac, while the cryptogram seed uses "TC" either way.
  const bool approved = hostCode == "00" && !s.card.cardDeclines;
  std::vector<wire::Tag> t;
  Put(&t, kTag8AAuthResponseCode, hostCode);
  Put(&t, kTag9F27CryptogramInfo, Bytes(approved ? kCidTc : kCidAac));
  Put(&t, kTag9F26Cryptogram,
      Bytes(MixedHex(s.card.pan + "TC" + std::to_string(facts.counter), 16)));
  Put(&t, kTag9F34CvmResults, Bytes(CvmResults(s.card)));
  Put(&t, kTag95Tvr, Bytes("0000008000"));
  Put(&t, kTag9BTsi, Bytes("F800"));
  Put(&t, kTag9F36Atc, Bytes(Counter(facts.counter)));
  // The scenario's error code is added here only when errorAt names this step.
  if (!s.card.errorCode.empty() && s.card.errorAt == Step::k3305)
    Put(&t, kTag1010ErrorCode, s.card.errorCode);
  ApplyOverrides(s.card.tags3305, &t);
  return t;
}

std::vector<wire::Tag> Tags3305Early(const Scenario& s, const TransactionFacts& facts,
                                     const std::string& errorCode, const std::string& decision) {
  std::vector<wire::Tag> t;
  if (!decision.empty()) Put(&t, kTag8AAuthResponseCode, decision);
  // Approved only when a decision is given and starts with 'Y'; with no decision tag 8A is left
  // out and kCidAac is used.
  const bool approved = !decision.empty() && decision[0] == 'Y';
  Put(&t, kTag9F27CryptogramInfo, Bytes(approved ? kCidTc : kCidAac));
  Put(&t, kTag95Tvr, Bytes("0000008000"));
  Put(&t, kTag9BTsi, Bytes("E800"));
  Put(&t, kTag9F36Atc, Bytes(Counter(facts.counter)));
  if (!errorCode.empty()) Put(&t, kTag1010ErrorCode, errorCode);
  ApplyOverrides(s.card.tags3305, &t);
  return t;
}

// Quick Chip answers 33.05 with the whole card tag set plus the scenario's decision as 8A; unlike
// Tags3305, the error code is added whatever errorAt holds.
std::vector<wire::Tag> Tags3305QuickChip(const Scenario& s, const TransactionFacts& facts) {
  std::vector<wire::Tag> t = CardTags(s, facts, kCidArqc);
  Put(&t, kTag8AAuthResponseCode, s.card.quickChipDecision);
  Put(&t, kTag9BTsi, Bytes("E800"));
  if (!s.card.errorCode.empty()) Put(&t, kTag1010ErrorCode, s.card.errorCode);
  ApplyOverrides(s.card.tags3305, &t);
  return t;
}

// Overrides apply in order, each seeing the result of the ones before it; for example tags [95,
// 9F26, 95] with an override 95=X become [95=X, 9F26], while an override without a value removes
// every 95.
void ApplyOverrides(const std::vector<TagOverride>& overrides, std::vector<wire::Tag>* tags) {
  for (const TagOverride& o : overrides) {
    bool replaced = false;
    for (auto it = tags->begin(); it != tags->end();) {
      if (it->tag != o.tag) {
        ++it;
        continue;
      }
      // The first matching tag takes the value and later duplicates are erased, so after a valued
      // override the tag appears once.
      if (o.value && !replaced) {
        it->value = *o.value;
        replaced = true;
        ++it;
      } else {
        it = tags->erase(it);
      }
    }
    // A valued override for a tag that is not present is appended at the end.
    if (o.value && !replaced) tags->push_back({o.tag, *o.value});
  }
}

}  // namespace zt::sim

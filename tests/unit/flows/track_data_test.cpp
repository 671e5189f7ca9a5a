/*
 * Tests the card-track helpers and the card-read flow. First it calls CleanTrack1, CleanTrack2,
 * the FromTrack parsers, Cvv2FromKeyedData and TagText on plain strings. Then AcceptCardRead fills
 * a TransactionRecord from a MESSAGE_ID 23 reply, and ParseTrackData picks and splits a track from
 * the record's tracks, debit, fallback, keyed and EMV-tag fields. AcceptCardRead must run first,
 * because it sets the cleaned tracks and the entry flags that ParseTrackData branches on. Errors
 * arrive as FlowError with a code, and errorMessage is left set on the record.
 */
#include <gtest/gtest.h>

#include <string>

#include "flows/track_data.h"
#include "record/error_codes.h"
#include "record/property_slots.h"
#include "text/text_helpers.h"

namespace zt {
namespace {

// Builds the XML reply AcceptCardRead expects for a card read. The source code picks the entry
// path in the tests below: "M" is a swipe, "H" is keyed and "S" is a chip insertion.
std::string CardRead(const std::string& source, const std::string& t1, const std::string& t2,
                     const std::string& t3) {
  return XmlElement("MESSAGE_ID", "23") + XmlElement("P23_RES_EXIT_TYPE", "0") +
         XmlElement("P23_RES_CARD_SOURCE", source) + XmlElement("P23_RES_TRACK1", t1) +
         XmlElement("P23_RES_TRACK2", t2) + XmlElement("P23_RES_TRACK3", t3);
}

// CleanTrack2 drops a leading ';' and everything from '?' on, so a check character after the end
// sentinel goes too. CleanTrack1 rewrites a "%M" start to "%B" and leaves "%B" or a bare "%" as it
// is.
TEST(TrackData, TrackCleaning) {
  struct Case {
    std::string in, out, why;
  } track2[] = {
      {";1234567890123456=25121011234567890?", "1234567890123456=25121011234567890",
       "sentinels go, every data digit stays"},
      {";4111111111111111=2512101?7", "4111111111111111=2512101", "check character after ?"},
      {"4111111111111111=2512101", "4111111111111111=2512101", "already clean"},
      {";", "", "start sentinel alone"},
      {"?", "", "end sentinel alone"},
      {"", "", "empty"},
  };
  // Streaming c.why into the expectation labels a failing row, since every row runs through the
  // same line.
  for (const auto& c : track2) EXPECT_EQ(CleanTrack2(c.in), c.out) << c.why;
  EXPECT_EQ(CleanTrack1("%M1234567890123456^TEST/CARD^2512101"),
            "%B1234567890123456^TEST/CARD^2512101");
  EXPECT_EQ(CleanTrack1("%B4111111111111111^A^2512"), "%B4111111111111111^A^2512");
  EXPECT_EQ(CleanTrack1("%"), "%");
}

// The account number is the text before the first '=' or '^'. The expiry is the next four
// characters, taken after the second '^' on track 1. The service code is the three after that. A
// too-short expiry gives nothing, but a short service code is kept as is: "=251210" gives "2512"
// and "10".
TEST(TrackData, FieldsFromTracks) {
  struct Case {
    std::string track, card, expiry, serviceCode, why;
  } cases[] = {
      {"1234567890123456=2512101123456789", "1234567890123456", "2512", "101", "track 2"},
      {";4111111111111111=2512201", "4111111111111111", "2512", "201", "leading ; removed"},
      {"%B1234567890123456^TEST/CARD^2512101", "1234567890123456", "2512", "101", "track 1"},
      {"no separators here", "", "", "", "neither = nor ^"},
      {"4111111111111111=25", "4111111111111111", "", "", "expiry cut short gives nothing"},
      {"4111111111111111=2512", "4111111111111111", "2512", "", "no service code"},
      {"4111111111111111=251210", "4111111111111111", "2512", "10", "short service code"},
      {"^", "", "", "", "caret alone"},
      {"=", "", "", "", "equals alone"},
      {"", "", "", "", "empty"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CardNumberFromTrack(c.track), c.card) << c.why;
    EXPECT_EQ(ExpiryFromTrack(c.track), c.expiry) << c.why;
    EXPECT_EQ(ServiceCodeFromTrack(c.track), c.serviceCode) << c.why;
  }
}

// In the expected results, keyed data holds four expiry characters and six more after '='.
// Whatever follows is the CVV2: a five-character rest such as "12345" yields "1234", a
// six-character rest yields "123", and an all-zero rest means no CVV2.
TEST(TrackData, Cvv2FromKeyedData) {
  struct Case {
    std::string keyed, cvv, why;
  } cases[] = {
      {"4111111111111111=2512xxxxxx123", "123", "three characters"},
      {"4111111111111111=2512xxxxxx000", "", "000 means none"},
      {"4111111111111111=2512xxxxxx0000", "", "0000 means none"},
      {"4111111111111111=2512xxxxxx123456", "123", "six characters keep three"},
      {"4111111111111111=2512xxxxxx12345", "1234", "five characters keep four"},
      {"4111111111111111=2512", "", "nothing after the expiry"},
      {"4111111111111111", "", "no ="},
      {"", "", "empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(Cvv2FromKeyedData(c.keyed), c.cvv) << c.why;
}

// The tag's value runs from "T5F20:" to ';', and pairs of hex digits become characters, as the
// first expectation shows. Non-printable results are dropped, a lone odd last digit is read on its
// own, and an absent tag gives "".
TEST(TrackData, TagText) {
  EXPECT_EQ(TagText("T5F20:4A4F484E20534D495448;", "T5F20"), "JOHN SMITH");
  EXPECT_EQ(TagText("T5F20:4A0A4F;", "T5F20"), "JO") << "0A is not printable";
  EXPECT_EQ(TagText("T5F20:414;", "T5F20"), "A") << "odd last digit alone (4 is not printable)";
  EXPECT_EQ(TagText("T57:41;", "T5F20"), "");
}

// A swipe stores cleaned tracks and joins the three tracks with '|' into resultText, so an empty
// track 3 leaves a trailing bar. Because the card is not debit, ParseTrackData then takes track 1
// and reads the name between its carets.
TEST(TrackData, AcceptSwipedCard) {
  TransactionRecord r;
  AcceptCardRead(r, CardRead("M", "%M1234567890123456^TEST/CARD^2512101",
                             ";1234567890123456=2512101123456789?", ""));
  EXPECT_EQ(r.track1, "%B1234567890123456^TEST/CARD^2512101");
  EXPECT_EQ(r.track2, "1234567890123456=2512101123456789");
  EXPECT_EQ(r.resultText, "%B1234567890123456^TEST/CARD^2512101|1234567890123456=2512101123456789|");
  EXPECT_FALSE(r.keyedEntry);
  ASSERT_TRUE(ParseTrackData(r));
  EXPECT_EQ(r.trackData, r.track1) << "track 1 is chosen when not debit";
  EXPECT_EQ(r.accountNumber, "1234567890123456");
  EXPECT_EQ(r.expiry, "2512");
  EXPECT_EQ(r.NAME, "TEST/CARD");
}

// The keyed source splits account, expiry and CVV2 already in AcceptCardRead. ParseTrackData then
// leaves trackData empty and keeps the name that was set beforehand.
TEST(TrackData, AcceptKeyedCard) {
  TransactionRecord r;
  r.NAME = "HOST NAME";
  AcceptCardRead(r, CardRead("H", "", "4111111111111111=2512xxxxxx123", ""));
  EXPECT_TRUE(r.keyedEntry);
  EXPECT_EQ(r.accountNumber, "4111111111111111");
  EXPECT_EQ(r.expiry, "2512");
  EXPECT_EQ(r.cvv2, "123");
  ASSERT_TRUE(ParseTrackData(r));
  EXPECT_EQ(r.accountNumber, "4111111111111111") << "keyed data left as keyed";
  EXPECT_EQ(r.trackData, "");
  EXPECT_EQ(r.NAME, "HOST NAME");
}

// A chip insertion clears a fallback flag left over from an earlier read.
TEST(TrackData, InsertedChipSourceSetsChipRead) {
  TransactionRecord r;
  r.ISEMVFALLBACK = true;
  AcceptCardRead(r, CardRead("S", "", "", ""));
  EXPECT_TRUE(r.chipRead);
  EXPECT_FALSE(r.ISEMVFALLBACK);
}

// Debit prefers track 2 and falls back to track 1 only when track 2 is empty. EMV fallback always
// takes track 2 and blanks track 1.
TEST(TrackData, TrackChoice) {
  struct Case {
    bool debit, fallback;
    std::string t1, t2, chosen, why;
  } cases[] = {
      {true, false, "%B4111111111111111^A^2512", "4111111111111111=2512", "4111111111111111=2512",
       "debit with both tracks takes track 2"},
      {true, false, "%B4111111111111111^A^2512", "", "%B4111111111111111^A^2512",
       "debit with track 1 only takes track 1"},
      {false, true, "%B4111111111111111^A^2512", "4111111111111111=2512", "4111111111111111=2512",
       "fallback takes track 2"},
  };
  for (const auto& c : cases) {
    TransactionRecord r;
    r.ISDEBIT = c.debit;
    r.ISEMVFALLBACK = c.fallback;
    r.track1 = c.t1;
    r.track2 = c.t2;
    ASSERT_TRUE(ParseTrackData(r)) << c.why;
    EXPECT_EQ(r.trackData, c.chosen) << c.why;
    if (c.fallback) {
      EXPECT_EQ(r.track1, "") << "fallback empties track 1";
    }
  }
}

// Both rows end in kErrTrackDataEmpty: a non-fallback read with only track 3 present, and a
// fallback read whose track 2 is empty even though track 1 is filled.
TEST(TrackData, NoTrackFails734) {
  struct Case {
    bool fallback;
    std::string t1, t2, t3;
  } cases[] = {{false, "", "", "encrypted"}, {true, "%B4111111111111111^A^2512", "", ""}};
  for (const auto& c : cases) {
    TransactionRecord r;
    r.ISEMVFALLBACK = c.fallback;
    r.track1 = c.t1;
    r.track2 = c.t2;
    r.track3 = c.t3;
    try {
      // This has to throw; reaching ADD_FAILURE means ParseTrackData returned normally.
      ParseTrackData(r);
      ADD_FAILURE() << "no failure";
    } catch (const FlowError& e) {
      EXPECT_EQ(e.code(), kErrTrackDataEmpty);
      EXPECT_EQ(r.errorMessage, "TRACKDATA IS EMPTY");
      EXPECT_EQ(r.track1, "");
    }
  }
}

// As long as emvTags is not empty, the name comes only from tag 5F20, and the track-1 name is
// ignored even when 5F20 is absent. Once the tags are cleared, a track 1 with a single caret gives
// everything after that caret.
TEST(TrackData, NameFromEmvTagsWins) {
  TransactionRecord r;
  r.emvTags = "T57:4111111111111111D2512;";
  r.track1 = "%B4111111111111111^TEST/CARD^2512";
  ParseTrackData(r);
  EXPECT_EQ(r.NAME, "") << "chip data without 5F20 empties the name";
  r.emvTags = "T5F20:4A4F484E;";
  ParseTrackData(r);
  EXPECT_EQ(r.NAME, "JOHN");
  r.emvTags.clear();
  r.track1 = "%B4111111111111111^ONLY";
  ParseTrackData(r);
  EXPECT_EQ(r.NAME, "ONLY") << "one caret: everything after it";
}

TEST(TrackData, CardStatus) {
  // Taking slot 9 first empties it, so a status stored by an earlier test cannot reach the first
  // check.
  propertySlots().Take(9);
  TransactionRecord r;
  // The stored slot-9 message is returned whole when the status is "I", and "" when nothing is
  // stored.
  EXPECT_EQ(CheckCardStatus(r, false), "") << "no status stored";
  const std::string inserted =
      XmlElement("MESSAGE_ID", "9") + XmlElement("P09_RES_CARD_STATUS", "I");
  propertySlots().Store(9, inserted);
  EXPECT_EQ(CheckCardStatus(r, false), inserted);
  // Statuses "R" and "P" both throw kErrCardRemoved with the status appended to the message. With
  // false as the second argument, emvAutoReversal stays unset.
  for (const char* status : {"R", "P"}) {
    propertySlots().Store(9, XmlElement("P09_RES_CARD_STATUS", status));
    try {
      CheckCardStatus(r, false);
      ADD_FAILURE() << status;
    } catch (const FlowError& e) {
      EXPECT_EQ(e.code(), kErrCardRemoved);
      EXPECT_EQ(r.errorMessage, std::string("CARD REMOVED ") + status);
      EXPECT_FALSE(r.emvAutoReversal) << "no reversal asked";
    }
  }
}

}  // namespace
}  // namespace zt

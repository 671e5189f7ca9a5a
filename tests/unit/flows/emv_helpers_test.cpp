// The pure pieces of the chip flows: tag-list merge and masking, the chip's track 2, the host's
// response code, the terminal's error codes, and the card and PIN data taken from a tag list.
#include <gtest/gtest.h>

#include <string>

#include "flows/emv_error_text.h"
#include "flows/emv_steps.h"
#include "flows/emv_tag_lists.h"
#include "record/error_codes.h"
#include "text/text_helpers.h"

namespace zt {
namespace {

// Items of the first list whose key appears in the second are dropped. The rest keep their order,
// then the second list follows in its own order, every item ending with ';'. In the first case,
// T9F02 stays, the old T95 goes, and the new T95 and T9F10 are appended.
TEST(EmvTagLists, MergeLetsTheSecondListWin) {
  struct Case {
    std::string first, second, merged, why;
  } cases[] = {
      {"T9F02:000000001000;T95:0000008000;", "T95:0000000000;T9F10:0110;",
       "T9F02:000000001000;T95:0000000000;T9F10:0110;", "33.03 replaces 95, adds 9F10"},
      {"T57:41;T95:01;T9F26:AA;", "T9F26:BB;T95:02;", "T57:41;T9F26:BB;T95:02;",
       "replaced items leave their place; the second list keeps its own order"},
      {"T95:01", "T9F10:02", "T95:01;T9F10:02;", "lists without the closing ';'"},
      {"T9F1:01;T9F10:02;", "T9F10:03;", "T9F1:01;T9F10:03;", "keys compare whole, not by prefix"},
      {"T95:01;;T9B:02;", "T95:03;", ";T9B:02;T95:03;", "an empty item stays"},
  };
  // Keys compare whole, so T9F1 survives beside T9F10, and the empty item between ";;" survives as
  // a leading ";".
  for (const Case& c : cases) EXPECT_EQ(MergeTagLists(c.first, c.second), c.merged) << c.why;
}

// Every D becomes '=' and every F is removed, so "...D25122011234F" ends as "...=25122011234",
// with no other characters changed.
TEST(EmvTagLists, ChipTrack2) {
  EXPECT_EQ(ChipTrack2("1234567890123456D25122011234F"), "1234567890123456=25122011234")
      << "every D becomes =, every F goes; no digit is added or lost";
  EXPECT_EQ(ChipTrack2("4111111111111111D29122011234567"), "4111111111111111=29122011234567");
  EXPECT_EQ(ChipTrack2(""), "");
}

// A four-character hexadecimal item is read as two character bytes, so 3030 gives 00 and letters
// are allowed. Every other value is returned unchanged, including two-character codes, odd
// lengths, six characters and empty text.
TEST(EmvTagLists, HostResponseCode) {
  struct Case {
    std::string item8A, code, why;
  } cases[] = {
      {"3030", "00", "the gateway's hexadecimal form"},
      {"3035", "05", "a decline"},
      {"00", "00", "a plain code is taken as it is"},
      {"51", "51", "a plain code that is also hexadecimal of a letter stays a code"},
      {"55", "55", ""},
      {"303030", "303030", "three bytes are no response code"},
      {"5933", "Y3", "letters"},
      {"", "", "none"},
      {"303", "303", "odd length is no hexadecimal text"},
  };
  for (const Case& c : cases) EXPECT_EQ(HostResponseCode(c.item8A), c.code) << c.why;

  // Only the exact texts APPROVAL and approved map to 00; every other text, including empty text
  // and other casings, maps to 05.
  EXPECT_EQ(DefaultResponseCode("APPROVAL"), "00");
  EXPECT_EQ(DefaultResponseCode("approved"), "00") << "VAZI status";
  EXPECT_EQ(DefaultResponseCode("DECLINED"), "05");
  EXPECT_EQ(DefaultResponseCode("Approval"), "05") << "compared exactly";
  EXPECT_EQ(DefaultResponseCode(""), "05");
}

// Values of T57, T5A, T99 and TFF21 become ***, with keys matched regardless of case. Other items,
// such as T5F20, keep their values. A piece of text with no key before a colon is masked whole.
TEST(EmvTagLists, MaskedTagListHidesCardAndPinData) {
  const std::string list =
      "T4F:A0000000031010;T57:4111111111111111D29122011234567F;T5A:4111111111111111;"
      "T99:31323334;T5F20:544553542F56495341;TFF21:3B343131;T8A:5A33;";
  EXPECT_EQ(MaskedTagList(list),
            "T4F:A0000000031010;T57:***;T5A:***;T99:***;T5F20:544553542F56495341;TFF21:***;"
            "T8A:5A33;");
  EXPECT_EQ(MaskedTagList("t57:4111111111111111d2912"), "t57:***") << "lower case, no ';'";
  EXPECT_EQ(MaskedTagList("4111111111111111;T95:00;"), "***;T95:00;") << "text that is no item";
}

// Text lookup is exact and case-sensitive, and an unknown code comes back as its own text. Only
// the codes listed with their own failure get one; every other code, unknown or empty ones
// included, gives kErrEmvTerminal. CDIV and CDIVN share a text but not a failure code.
TEST(EmvErrorText, TableAndFailureCodes) {
  struct Case {
    std::string code, text;
    int failure;
  } cases[] = {
      {"CAN", "Transaction cancelled", kErrEmvCancelled},
      {"CRPRE", "Card removed prematurely", kErrCardRemoved},
      {"CDIV", "Card data invalid", kErrCardDataInvalid},
      {"CNSUP", "Card not supported", kErrCardDataInvalid},
      {"CDIVN", "Card data invalid", kErrEmvTerminal},
      {"CABLK", "Card blocked", kErrCardBlocked},
      {"CEXP", "Card/application expired", kErrEmvTerminal},
      {"ARRT", "Authorization response timeout.", kErrEmvTerminal},
      {"UITMO", "User interface timeout", kErrEmvTerminal},
      {"can", "can", kErrEmvTerminal},
      {"CANX", "CANX", kErrEmvTerminal},
      {"", "", kErrEmvTerminal},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EmvErrorText(c.code), c.text) << c.code;
    EXPECT_EQ(EmvErrorFailureCode(c.code), c.failure) << c.code;
  }
}

// T99's value is hex-decoded. The first 16 characters become the PIN block and the rest the key
// serial number. A shorter value is taken whole as the block, with an empty serial number.
TEST(EmvSteps, PinDataSplit) {
  struct Case {
    std::string text, block, ksn, why;
  } cases[] = {
      {"0123456789ABCDEFFFFF9876543210ABCDEF", "0123456789ABCDEF", "FFFF9876543210ABCDEF",
       "block and key serial number"},
      {"0123456789ABCDEF", "0123456789ABCDEF", "", "block only"},
      {"0123456789", "0123456789", "", "shorter than a block: taken whole, never read past"},
  };
  for (const Case& c : cases) {
    TransactionRecord record;
    // Encodes the raw text as hex inside a T99 item placed after another item, so the lookup must
    // find T99 mid-list.
    record.emvTags = "T95:00;" + TagListItem("T99", BytesToHex(c.text));
    TakePinData(record);
    EXPECT_EQ(record.pinBlock, c.block) << c.why;
    EXPECT_EQ(record.pinKsn, c.ksn) << c.why;
  }
  // Without a T99 item, TakePinData leaves the record's PIN fields as they were.
  TransactionRecord none;
  none.pinBlock = "kept";
  TakePinData(none);
  EXPECT_EQ(none.pinBlock, "kept") << "no T99, nothing changes";
}

// Track 2 comes from T57 through ChipTrack2. The account number is the part before '=', and the
// expiry is the four digits after it. NAME and track 3 are hex-decoded from T5F20 and TFF21, and
// track 1 is cleared.
TEST(EmvSteps, ChipCardData) {
  TransactionRecord record;
  record.track1 = "%B5454545454545454^OTHER/CARD^2912101";  // an earlier swipe in the same call
  record.emvTags =
      "T57:4111111111111111D29122011234567F;T5F20:544553542F56495341;"
      "TFF21:3B7472616B33;TFF1F:454E43;";
  TakeChipCardData(record);
  EXPECT_EQ(record.track2, "4111111111111111=29122011234567");
  EXPECT_EQ(record.track1, "") << "the inserted card's data replace the swiped card's";
  EXPECT_EQ(record.accountNumber, "4111111111111111");
  EXPECT_EQ(record.expiry, "2912");
  EXPECT_EQ(record.NAME, "TEST/VISA");
  EXPECT_EQ(record.track3, ";trak3");

  // In encryption mode, track 3 is read from TFF1F instead of TFF21.
  record.encryptionMode = true;
  TakeChipCardData(record);
  EXPECT_EQ(record.track3, "ENC") << "encrypted terminals hand track data in FF1F";

  // A tag list without T57 throws kErrEmvTrack and sets the record's errorMessage before throwing.
  TransactionRecord noTrack;
  noTrack.emvTags = "T5A:4111111111111111;";
  try {
    TakeChipCardData(noTrack);
    ADD_FAILURE() << "no 722";
  } catch (const FlowError& e) {
    EXPECT_EQ(e.code(), kErrEmvTrack);
    EXPECT_EQ(noTrack.errorMessage, "ERROR EMV TRACK");
  }
}

// DF79 with the kernel type and then DF78 with the serial number are appended after the existing
// items, in that order.
TEST(EmvSteps, TerminalIdentityItems) {
  TransactionRecord record;
  record.emvTags = "T95:00;";
  record.kernelType = "EMVL2-4.3i";
  record.serialNumber = "80012345601234";
  AppendTerminalIdentityTags(record);
  EXPECT_EQ(record.emvTags, "T95:00;TDF79:EMVL2-4.3i;TDF78:80012345601234;");
}

}  // namespace
}  // namespace zt

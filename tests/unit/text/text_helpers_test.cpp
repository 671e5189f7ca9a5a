/*
 * These tests pin the text helpers' exact behaviour, odd cases included: building and reading
 * XML-like elements, a TagIndex that must agree with TagValue on every input, form pairs and line
 * values, ';'-separated tag lists, lenient and strict hex conversion, amount normalisation and
 * conversion to cents, bounded substrings, saturating number parsing and ASCII-only case change.
 * Many cases record behaviour as it stands, such as unescaped values, substring name matches and
 * the 200-item limit, so changing any of it fails here.
 */
#include "text/text_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace zt {
namespace {

using std::string;

// Holds two inputs, the expected result and the reason printed on failure. Each test decides what
// a and b stand for.
struct Case2 {
  string a, b, expected, why;
};

// XmlElement writes <name>value</name> as it is and returns nothing at all for an empty value.
TEST(TextHelpers, XmlElement) {
  const Case2 cases[] = {
      {"ZTTOKEN", "", "", "empty value leaves the element out"},
      {"A", "x&y", "<A>x&y</A>", "values are not escaped"},
      {"ZTUSER", "u", "<ZTUSER>u</ZTUSER>", "plain element"},
  };
  for (const auto& c : cases) EXPECT_EQ(XmlElement(c.a, c.b), c.expected) << c.why;
}

TEST(TextHelpers, TagValue) {
  // TagValue yields the content of the first exact-case <name> element up to its closing tag,
  // untrimmed. It returns "" when the element is empty, unclosed or absent. A closing tag before
  // the opening one is ignored, and a name that is a prefix of a longer tag name does not match
  // it.
  const Case2 cases[] = {
      {"<A>1</A><A>2</A>", "A", "1", "a repeated tag yields its first value"},
      {"</A><A>1", "A", "", "closing tag before the opening one"},
      {"<a>1</a>", "A", "", "tags are case-sensitive"},
      {"<A></A>", "A", "", "empty element"},
      {"<A> x </A>", "A", " x ", "values are never trimmed"},
      {"<AB>1</AB><A>2</A>", "A", "2", "a longer tag name is another tag"},
      {"<A>1", "A", "", "no closing tag"},
      {"", "A", "", "empty text"},
      {"<RESULT>APPROVAL</RESULT><ZTUNIQUEID>77</ZTUNIQUEID>", "ZTUNIQUEID", "77", "reply"},
      {"<></>", "", "", "empty tag name reads nothing past the text"},
  };
  for (const auto& c : cases) EXPECT_EQ(TagValue(c.a, c.b), c.expected) << c.why;
}

// Each text is indexed once and then queried with every tag. The texts include stray '<' and '>',
// broken nesting and an empty tag name, so TagIndex has to reproduce TagValue's rules rather than
// parse real XML.
TEST(TextHelpers, TagIndexReadsWhatTagValueReads) {
  // The index must give TagValue's answer for every text, also the odd ones.
  const string texts[] = {
      "<A>1</A><A>2</A>",
      "</A><A>1</A>",
      "<a>1</a><A>2</A>",
      "<AB>1</AB><A>2</A><B>3</B>",
      "<A>1",
      "",
      "<<A>1</A>",
      "<A<B>2</B>>x</A>",
      "<A>x<B>y</A>z</B>",
      "</B><A>1</A><B>2</B>",
      "<A>1</A/></A>",
      "<A>a>b</A>",
      "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>REFUND</TRANSTYPE><AMOUNT>12.50</AMOUNT><URL>2</URL>",
      "plain text without tags",
      "<></><A></A>",
  };
  const string tags[] = {"A",      "B",         "AB",     "a",   "",       "/A",
                         "ZTTYPE", "TRANSTYPE", "AMOUNT", "URL", "MISSING"};
  for (const string& text : texts) {
    const TagIndex index(text);
    for (const string& tag : tags)
      EXPECT_EQ(index.Value(tag), TagValue(text, tag)) << "text " << text << ", tag " << tag;
  }
}

TEST(TextHelpers, FormPairAndLineValue) {
  EXPECT_EQ(FormPair("e_amount", "12.50"), "e_amount=12.50&");
  EXPECT_EQ(FormPair("e_amount", ""), "");

  // LineValue takes the text after the first plain occurrence of "name=". It stops at a newline
  // when the separator is "\n" and at '&' for any other separator, and otherwise runs to the end.
  // Because the search is plain, "xe_status=1" is found before "e_status=2".
  struct Case {
    string text, name, separator, expected, why;
  } cases[] = {
      {"e_status=approved\ne_transactionid=9\n", "e_transactionid", "\n", "9", "line value"},
      {"e_status=approved", "e_status", "\n", "approved", "value runs to the end"},
      {"a=1&b=2&", "b", "&", "2", "form text stops at &"},
      {"a=1\nb=2", "b", "x", "2", "any other separator stops at & (none here)"},
      {"e_status=ok", "missing", "\n", "", "absent name"},
      {"xe_status=1\ne_status=2", "e_status", "\n", "1", "plain search matches inside a name"},
      {"e_status", "e_status", "\n", "", "name at the very end"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LineValue(c.text, c.name, c.separator), c.expected) << c.why;
}

TEST(TextHelpers, TagListValue) {
  // TagListValue upper-cases the key and returns the value upper-cased. Only items closed by ';'
  // count. The key matches as a prefix and one byte after it is skipped, so "T9F0" against
  // "T9F02:000000001000" skips the '2' and returns ":000000001000".
  const Case2 cases[] = {
      {"T57:abc;T5A:12;", "t5a", "12", "key compared upper-cased"},
      {"T57:abc;T5A:12;", "T57", "ABC", "value comes back upper-cased"},
      {"T57:1", "T57", "", "text after the last ; is not an item"},
      {"T9F02:000000001000;", "T9F0", ":000000001000",
       "key is a prefix; the byte after it is skipped"},
      {"T57:1;", "T5A", "", "no such key"},
      {"T57;", "T57", "", "item without a value"},
      {"", "T57", "", "empty list"},
  };
  for (const auto& c : cases) EXPECT_EQ(TagListValue(c.a, c.b), c.expected) << c.why;
}

TEST(TextHelpers, TagListReadsAtMost200Items) {
  string list;
  // Two hundred items are built with TagListItem before a 201st is added. Finding item 200 but not
  // item 201 shows that the reader stops after exactly 200 items.
  for (int i = 0; i < 200; ++i) list += TagListItem("T" + std::to_string(1000 + i), "00");
  list += "TFF:99;";
  EXPECT_EQ(TagListValue(list, "T1199"), "00") << "item 200 is read";
  EXPECT_EQ(TagListValue(list, "TFF"), "") << "item 201 is beyond the table";
}

TEST(TextHelpers, RemoveTagListItem) {
  // RemoveTagListItem removes the whole matching item together with its ';'. A list whose item
  // holds a lower-case value, or that lacks the key, comes back unchanged.
  const Case2 cases[] = {
      {"T57:ABC;T5A:12;", "T57", "T5A:12;", "first item removed"},
      {"T9F26:0102;T57:ABC;", "T57", "T9F26:0102;", "last item removed"},
      {"T57:abc;T5A:12;", "T57", "T57:abc;T5A:12;", "lower-case value is not found"},
      {"T5A:12;", "T57", "T5A:12;", "absent key leaves the list"},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoveTagListItem(c.a, c.b), c.expected) << c.why;
}

TEST(TextHelpers, HexToTextAndBack) {
  // HexToText converts pair by pair and reads a pair as far as its hex digits go: "41G" gives 'A'
  // and then 0 from the lone "G", and "4G" gives 0x04.
  EXPECT_EQ(HexToText("414243"), "ABC");
  EXPECT_EQ(HexToText("41G"), string("A\0", 2)) << "odd last digit converted alone";
  EXPECT_EQ(HexToText(""), "");
  EXPECT_EQ(HexToText("4G"), string("\x04", 1)) << "leading-digit conversion";
  EXPECT_EQ(BytesToHex(string("\x19\x80\x05", 3)), "198005");

  // The strict form refuses a malformed text as a whole instead of half converting it.
  string bytes = "kept";
  // HexToBytes writes its output only on success. After either failure the output still holds
  // "kept", and an empty input succeeds with an empty result.
  EXPECT_TRUE(HexToBytes("0aFF", &bytes));
  EXPECT_EQ(bytes, string("\x0a\xff", 2));
  bytes = "kept";
  EXPECT_FALSE(HexToBytes("ABC", &bytes)) << "odd length";
  EXPECT_FALSE(HexToBytes("4G", &bytes)) << "not a digit";
  EXPECT_EQ(bytes, "kept");
  EXPECT_TRUE(HexToBytes("", &bytes));
  EXPECT_EQ(bytes, "");
}

TEST(TextHelpers, NormalizeAmount) {
  // NormalizeAmount accepts digits with at most one point and at most two decimals and pads them
  // to two decimals, so "12." becomes "12.00". It keeps leading zeros and a missing integer part.
  // Anything else gives "".
  const Case2 cases[] = {
      {"", "", "0.00", "empty is zero"},
      {"0", "", "0.00", "zero"},
      {"12", "", "12.00", "whole amount"},
      {"12.5", "", "12.50", "one decimal"},
      {"12.50", "", "12.50", "already normal"},
      {"5", "", "5.00", ""},
      {".5", "", ".50", "no integer part kept as given"},
      {"0.5", "", "0.50", ""},
      {"12.", "", "12.00", "a trailing point is not a tenfold amount"},
      {"1.234", "", "", "three decimals is not an amount"},
      {"1.2.3", "", "", "two points"},
      {"-5", "", "", "sign"},
      {"12a", "", "", "letter"},
      {" 12", "", "", "blank"},
      {".", "", "", "point alone"},
      {"0012", "", "0012.00", "leading zeros stay"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeAmount(c.a), c.expected) << c.a << ": " << c.why;
}

TEST(TextHelpers, AmountToCents) {
  struct Case {
    const char* amount;
    bool fits;
    long cents;
    const char* why;
  };
  // AmountToCents wants exactly two decimals and fits only up to 2147483647 cents. For example,
  // 21474836.48 is 2147483648 cents, one too many, and 4294967296.00 is refused rather than
  // wrapped.
  const Case cases[] = {
      {"12.50", true, 1250, "ordinary"},
      {".50", true, 50, "no integer part"},
      {"0.00", true, 0, "zero"},
      {"0000000000000000021474836.47", true, 2147483647L, "leading zeros, largest count"},
      {"21474836.48", false, 0, "one cent past 32 bits"},
      {"4294967296.00", false, 0, "2^32 dollars would wrap to 0"},
      {"99999999999999999999.00", false, 0, "far past any long"},
      {"12.5", false, 0, "not normalised"},
      {"12", false, 0, "no point"},
      {"1a.00", false, 0, "letter"},
      {"-1.00", false, 0, "sign"},
  };
  for (const Case& c : cases) {
    // cents starts at -1, so a success that never wrote the result would fail the comparison.
    long cents = -1;
    EXPECT_EQ(AmountToCents(c.amount, &cents), c.fits) << c.amount << ": " << c.why;
    if (c.fits) {
      EXPECT_EQ(cents, c.cents) << c.amount << ": " << c.why;
    }
  }
}

TEST(TextHelpers, SafeSubstrAndLeadingNumber) {
  // SafeSubstr returns "" for any position at or past the end, SIZE_MAX included, and clips the
  // length to the end of the text.
  EXPECT_EQ(SafeSubstr("", 0, 3), "");
  EXPECT_EQ(SafeSubstr("abc", 4, 1), "") << "position past the end";
  EXPECT_EQ(SafeSubstr("abc", 3, 1), "") << "position at the end";
  EXPECT_EQ(SafeSubstr("abcdef", 2, 2), "cd");
  EXPECT_EQ(SafeSubstr("abcdef", 4, 100), "ef");
  EXPECT_EQ(SafeSubstr("abc", static_cast<std::size_t>(-1), 2), "") << "huge position";

  // LeadingNumber reads an optional minus and then digits, and stops at the first other byte,
  // giving 0 if there are none. It clamps to 2147483647 above and to -2147483647, not INT_MIN,
  // below.
  EXPECT_EQ(LeadingNumber("120"), 120);
  EXPECT_EQ(LeadingNumber("60s"), 60);
  EXPECT_EQ(LeadingNumber("x60"), 0);
  EXPECT_EQ(LeadingNumber("-5"), -5);
  EXPECT_EQ(LeadingNumber("99999999999999999999"), 2147483647) << "saturates";
  EXPECT_EQ(LeadingNumber("2147483648"), 2147483647) << "one past the limit";
  EXPECT_EQ(LeadingNumber("-99999999999999999999"), -2147483647) << "saturates below zero";
}

TEST(TextHelpers, UpperAndLowerTouchOnlyAsciiLetters) {
  // The byte 0xE9 and the embedded NUL pass through unchanged, and the length of 7 shows that
  // nothing is cut at the NUL.
  const string bytes("a\xE9z-9\x00q", 7);
  EXPECT_EQ(ToUpper(bytes), string("A\xE9Z-9\x00Q", 7));
  EXPECT_EQ(ToLower("SALE"), "sale");
}

TEST(TextHelpers, HugeAndBinaryInputsDoNotFail) {
  // Pathological inputs are 1 MiB of '<' or ';', and every byte value from 1 to 255. Only the
  // shape of each result is checked; for example, HexToText of 255 bytes must give 128 bytes.
  const string huge(1 << 20, '<');
  EXPECT_EQ(TagValue(huge, "A"), "");
  EXPECT_EQ(TagListValue(string(1 << 20, ';'), "T57"), "");
  string binary;
  for (int i = 1; i < 256; ++i) binary.push_back(static_cast<char>(i));
  EXPECT_EQ(NormalizeAmount(binary), "");
  EXPECT_EQ(HexToText(binary).size(), (binary.size() + 1) / 2);
  EXPECT_EQ(LineValue(binary, "=", "\n").empty(), false);
}

}  // namespace
}  // namespace zt

// Text helpers shared by every layer: tagged text, form text, name=value lines, EMV tag lists,
// amounts and time stamps. They never fail: where a helper cannot do its work it returns "".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zt {

// Separator between a tag-list key and its value.
extern const std::string fieldSeparator;

// A tag list holds at most this many items; items beyond it are never read.
constexpr std::size_t kMaxTagListItems = 200;

// Tagged text --------------------------------------------------------------------------------
// "<tag>value</tag>", or "" when the value is empty. Values are not escaped.
std::string XmlElement(const std::string& tag, const std::string& value);
// The text between the first "<tag>" and the first "</tag>" of the whole text; "" when absent.
std::string TagValue(const std::string& text, const std::string& tag);

// The tags of one text found in one pass, for a reader that takes many values from it (the
// request parser reads some seventy keys): Value(tag) is TagValue(text, tag) for every tag
// without '<' and '>', without searching the whole text again. The text must outlive the index.
class TagIndex {
 public:
  explicit TagIndex(const std::string& text);
  std::string Value(std::string_view tag) const;

 private:
  struct Mark {
    std::string_view name;  // what stands between '<' and '>' (closing: without the '/')
    std::size_t at;         // position of the '<'
  };
  // Position of the first tag named `name` in `marks`, or npos.
  static std::size_t First(const std::vector<Mark>& marks, std::string_view name);
  // One bit of 64 per name, from its length and its first and last byte.
  static std::uint64_t NameBit(std::string_view name);

  const std::string& text_;
  std::vector<Mark> opening_, closing_;  // in the order of the text
  // The bits of every opening tag's name: most of the keys a reader asks for are absent, and
  // their bit alone tells.
  std::uint64_t openingNames_ = 0;
};

// Form text and lines -----------------------------------------------------------------------
// "name=value&", or "" when the value is empty. No URL encoding.
std::string FormPair(const std::string& name, const std::string& value);
// Value of `name` in name=value lines (separator "\n") or form text (any other separator).
std::string LineValue(const std::string& text, const std::string& name,
                      const std::string& separator);

// EMV tag lists ("T9F26:0102;T57:...;") ------------------------------------------------------
// key + ":" + value + ";", also for an empty value.
std::string TagListItem(const std::string& key, const std::string& value);
// Upper-cased value of the first item whose key begins with `key`; "" when none.
std::string TagListValue(const std::string& list, const std::string& key);
// The list without the key's item (found through TagListValue, so upper-case values only).
std::string RemoveTagListItem(const std::string& list, const std::string& key);

// Bytes and case ---------------------------------------------------------------------------
// Every pair of hexadecimal digits becomes one byte (leading-digit conversion; odd last digit
// converted alone).
std::string HexToText(const std::string& hex);
// Bytes as lower-case hexadecimal digit pairs.
std::string BytesToHex(const std::string& bytes);
// Strict conversion of hexadecimal digit pairs (either case) to bytes: false, with *bytes
// untouched, when the length is odd or a character is not a hexadecimal digit.
bool HexToBytes(const std::string& hex, std::string* bytes);
// a-z to A-Z, byte by byte.
std::string ToUpper(const std::string& text);
std::string ToLower(const std::string& text);

// Card numbers ------------------------------------------------------------------------------------
// Whether `digits` (digits only, at least one) pass the Luhn check that card numbers pass.
bool LuhnValid(const std::string& digits);

// Amounts ---------------------------------------------------------------------------------------
// "12" -> "12.00", "12.5" -> "12.50", "12." -> "12.00", "" and "0" -> "0.00". Anything that is
// not digits with at most one point and at most two digits after it gives "".
std::string NormalizeAmount(const std::string& amount);
// The amount with every point removed: "12.50" -> "1250", as the terminal takes amounts.
std::string AmountDigits(const std::string& amount);
// Whole cents of a normalised amount ("12.50" -> 1250). False when the text is not in the
// normalised form or the cents do not fit a signed 32-bit count (more than 21474836.47), the
// width the terminal and the gateway take: such an amount would be changed, never charged.
bool AmountToCents(const std::string& amount, long* cents);

// Substrings and numbers ------------------------------------------------------------------------
// At most `count` bytes from `position`; "" when the text is empty or shorter than `position`.
std::string SafeSubstr(const std::string& text, std::size_t position,
                       std::size_t count = std::string::npos);
// Leading-digits decimal conversion (optional sign); 0 without leading digits; saturates.
long LeadingNumber(const std::string& text);

// Time ------------------------------------------------------------------------------------------
// Local time as "[%m/%d/%Y %X]".
std::string LogTimeStamp();
// Local time formatted with a strftime pattern (at most 79 characters).
std::string FormatLocalTime(const std::string& pattern);

}  // namespace zt

// EMV tag lists: items "key:value;" with keys "T" + tag number in hexadecimal.
#include <cstdlib>

#include "text/text_helpers.h"

namespace zt {

// RemoveTagListItem also uses it to rebuild an item's text.
const std::string fieldSeparator = ":";

std::string TagListItem(const std::string& key, const std::string& value) {
  return key + fieldSeparator + value + ";";
}

std::string TagListValue(const std::string& list, const std::string& key) {
  // Both sides are upper-cased, so keys match in any case and the value comes back upper-cased.
  const std::string upperList = ToUpper(list);
  const std::string upperKey = ToUpper(key);
  // Items are read in order, at most kMaxTagListItems of them; text after the last ";" is not
  // an item.
  std::size_t begin = 0;
  for (std::size_t item = 0; item < kMaxTagListItems; ++item) {
    const std::size_t end = upperList.find(';', begin);
    if (end == std::string::npos) break;
    const std::size_t length = end - begin;
    // This is a prefix match, and the first matching item wins. For the list "T57:AB;" and the key
    // "T57", length is 6, from is 4, and the value is "AB".
    if (length >= upperKey.size() && upperList.compare(begin, upperKey.size(), upperKey) == 0) {
      // Skip the byte after the key, whatever it is.
      const std::size_t from = upperKey.size() + 1;
      // An item with nothing after the separator, such as "T57:;", has from equal to length and
      // gives "".
      return from >= length ? std::string() : upperList.substr(begin + from, length - from);
    }
    begin = end + 1;
  }
  return {};
}

std::string RemoveTagListItem(const std::string& list, const std::string& key) {
  // When the key is absent, the rebuilt item is "KEY:;", and it is erased only if the list holds
  // that exact text.
  const std::string item = ToUpper(key) + fieldSeparator + TagListValue(list, key) + ";";
  std::string out = list;
  const std::size_t at = out.find(item);
  if (at != std::string::npos) out.erase(at, item.size());
  return out;
}

std::string HexToText(const std::string& hex) {
  std::string out;
  // The extra byte leaves room for an odd last digit.
  out.reserve(hex.size() / 2 + 1);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    // At an odd last position, substr yields one character, which is converted alone.
    const std::string pair = hex.substr(i, 2);
    // Leading-digits conversion: "4G" gives 4, "G1" gives 0.
    const unsigned long v = std::strtoul(pair.c_str(), nullptr, 16);
    out.push_back(static_cast<char>(v & 0xFF));
  }
  return out;
}

namespace {
// The -1 lets HexToBytes refuse any character that is not a hexadecimal digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool HexToBytes(const std::string& hex, std::string* bytes) {
  if (hex.size() % 2 != 0) return false;
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<char>((high << 4) | low));
  }
  // The swap happens only after every pair has converted, so *bytes changes only on success.
  bytes->swap(out);
  return true;
}

std::string BytesToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // The high nibble comes first: the byte 0xAB gives "ab".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::string ToUpper(const std::string& text) {
  std::string out = text;
  // Only ASCII letters change; every other byte is copied as it is.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string ToLower(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace zt

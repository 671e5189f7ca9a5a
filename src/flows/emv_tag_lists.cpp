/*
 * Works on tag lists written as ";"-separated KEY:VALUE items. It splits and merges them by key,
 * turns the chip's track 2 equivalent into a track, decodes the host response code, and masks card
 * data for the trace. MergeTagLists compares keys exactly as they stand, while MaskedTagList
 * upper-cases a key before checking it.
 */
#include "flows/emv_tag_lists.h"

#include <vector>

#include "text/text_helpers.h"

namespace zt {
namespace {

// Items never written to the trace log with their value.
constexpr const char* kSensitiveItems[] = {"T57",   "T5A",   "T56",   "T99",  "T9F6B",
                                           "T9F1F", "T9F20", "TFF1F", "TFF21"};
constexpr char kMaskedValue[] = "***";

const char kStatusApprovedXml[] = "APPROVAL";
const char kStatusApprovedVazi[] = "approved";

// Items of a list split at every ";" after one trailing ";" is dropped; empty items stay.
std::vector<std::string> SplitItems(std::string list) {
  // Dropping one trailing ";" stops "A:1;" from giving an empty last item. "A:1;;" still gives
  // "A:1" and "", and an empty list gives one empty item.
  if (!list.empty() && list.back() == ';') list.pop_back();
  std::vector<std::string> items;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = list.find(';', begin);
    items.push_back(list.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) return items;
    begin = end + 1;
  }
}

std::string ItemKey(const std::string& item) { return item.substr(0, item.find(':')); }

bool IsSensitive(const std::string& key) {
  for (const char* item : kSensitiveItems)
    if (key == item) return true;
  return false;
}

}  // namespace

std::string EmvAnswerTags(const std::string& response, const std::string& element) {
  return ToUpper(TagValue(response, element));
}

std::string MergeTagLists(const std::string& first, const std::string& second) {
  const std::vector<std::string> itemsA = SplitItems(first);
  const std::vector<std::string> itemsB = SplitItems(second);
  std::string merged;
  for (const std::string& a : itemsA) {
    const std::string key = ItemKey(a);
    bool replaced = false;
    // With first "T57:1;T99:2" and second "T99:3", only T57 survives here, and the result is
    // "T57:1;T99:3;".
    for (const std::string& b : itemsB) replaced = replaced || ItemKey(b) == key;
    if (!replaced) merged += a + ";";
  }
  std::string tail = second;
  if (!tail.empty() && tail.back() == ';') tail.pop_back();
  return merged + tail + ";";
}

std::string ChipTrack2(const std::string& track2Equivalent) {
  std::string track;
  for (char c : track2Equivalent) {
    if (c == 'F') continue;
    // Example: "4761D2512F" becomes "4761=2512". An F is skipped wherever it appears, not only at
    // the end.
    track.push_back(c == 'D' ? '=' : c);
  }
  return track;
}

std::string HostResponseCode(const std::string& item8A) {
  constexpr std::size_t kCodeLength = 2;
  std::string bytes;
  // Only a four-character value is decoded, so "3030" becomes "00". A value that fails HexToBytes
  // is returned exactly as given.
  if (item8A.size() != 2 * kCodeLength || !HexToBytes(item8A, &bytes)) return item8A;
  for (char c : bytes)
    if (c < 0x20 || c > 0x7E) return item8A;
  return bytes;
}

std::string DefaultResponseCode(const std::string& status) {
  return status == kStatusApprovedXml || status == kStatusApprovedVazi ? emv::kResponseApproved
                                                                       : emv::kResponseDeclined;
}

std::string MaskedTagList(const std::string& list) {
  std::string out;
  std::size_t begin = 0;
  while (begin < list.size()) {
    std::size_t end = list.find(';', begin);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(begin, end - begin);
    const std::size_t colon = item.find(':');
    // The key is upper-cased first, so "t57" is masked as well. The key and its colon stay in the
    // output.
    if (colon != std::string::npos && IsSensitive(ToUpper(item.substr(0, colon))))
      out += item.substr(0, colon + 1) + kMaskedValue;
    else if (colon == std::string::npos && !item.empty())
      out += kMaskedValue;  // not an item: nothing says what it holds
    else
      out += item;
    // A ";" is written only where the input had one, so a trailing ";" survives and the masked
    // list keeps the input's shape.
    if (end < list.size()) out += ';';
    begin = end + 1;
  }
  return out;
}

}  // namespace zt

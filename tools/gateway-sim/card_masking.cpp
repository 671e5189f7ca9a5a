// Card data masking for the exchange record and the journal file.
#include "card_masking.h"

#include <cctype>

#include "output/trace_log.h"

namespace zt::sim::gateway {
namespace {

// A fixed replacement for secrets and for values too short to be card numbers, so the masked text
// does not reveal the value's length.
constexpr char kHidden[] = "****";

// Chooses how MaskValue treats a value: card numbers keep their ends, secrets become kHidden, and
// tag lists are masked item by item.
enum class Kind { kCardNumber, kSecret, kTagList };

struct Field {
  const char* name;
  Kind kind;
};

// XML elements that carry card data or secrets (the password and the key).
constexpr Field kXmlFields[] = {
    {"CARDNUMBER", Kind::kCardNumber}, {"TRACK1", Kind::kSecret},   {"TRACK2", Kind::kSecret},
    {"TRACK3", Kind::kSecret},         {"CVV2", Kind::kSecret},     {"DEBITPIN", Kind::kSecret},
    {"DEBITKSN", Kind::kSecret},       {"ZTPASS", Kind::kSecret},   {"ZTKEY", Kind::kSecret},
    {"EMVTAG", Kind::kTagList}};

// Form pairs and reply lines that carry card data or secrets.
constexpr Field kPairFields[] = {{"e_cc", Kind::kCardNumber},
                                 {"e_track", Kind::kSecret},
                                 {"e_encryptedtrack", Kind::kSecret},
                                 {"e_cvv2", Kind::kSecret},
                                 {"e_gatewayidentifier2", Kind::kSecret},  // the key
                                 {"e_gatewayidentifier4", Kind::kSecret},  // the password
                                 {"e_zt_emvtag", Kind::kTagList}};

// Chip items holding card data: the number (5A), track equivalents (57, 56, 9F6B), track
// discretionary data (9F1F, 9F20), the terminal's raw track items (FF1F, FF21), PIN data (99).
struct TagItem {
  const char* key;
  Kind kind;
};
constexpr TagItem kCardTagItems[] = {{"T5A", Kind::kCardNumber}, {"T57", Kind::kSecret},
                                     {"T56", Kind::kSecret},     {"T9F6B", Kind::kSecret},
                                     {"T9F1F", Kind::kSecret},   {"T9F20", Kind::kSecret},
                                     {"TFF1F", Kind::kSecret},   {"TFF21", Kind::kSecret},
                                     {"T99", Kind::kSecret}};

// The byte goes to toupper as an unsigned char so that bytes above 0x7F are never passed as
// negative values.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A secret is hidden only when it has content. An empty value stays empty, so the record still
// shows that the field was sent blank.
std::string MaskValue(const std::string& value, Kind kind) {
  switch (kind) {
    case Kind::kCardNumber:
      return MaskCardNumber(value);
    case Kind::kTagList:
      return MaskTagList(value);
    case Kind::kSecret:
      break;
  }
  return value.empty() ? value : kHidden;
}

// Masks every occurrence of each listed element, matching the name's exact case. The search
// resumes after the masked value, so an inserted mask is never scanned again. An unclosed element
// is masked to the end of the text, so a cut-off value is still hidden.
std::string MaskXmlElements(std::string text) {
  for (const Field& f : kXmlFields) {
    const std::string open = std::string("<") + f.name + ">";
    const std::string close = std::string("</") + f.name + ">";
    std::size_t pos = 0;
    while ((pos = text.find(open, pos)) != std::string::npos) {
      const std::size_t start = pos + open.size();
      std::size_t end = text.find(close, start);
      if (end == std::string::npos) end = text.size();  // unclosed: hide the rest
      const std::string masked = MaskValue(text.substr(start, end - start), f.kind);
      text.replace(start, end - start, masked);
      pos = start + masked.size();
    }
  }
  return text;
}

// A key is masked only at the start of the text or right after '&' or a newline. For example,
// "xe_cc=" is skipped, while "&e_cc=" is masked up to the next '&', newline or end of text.
std::string MaskPairs(std::string text) {
  for (const Field& f : kPairFields) {
    const std::string key = std::string(f.name) + "=";
    std::size_t pos = 0;
    while ((pos = text.find(key, pos)) != std::string::npos) {
      const bool atStart = pos == 0 || text[pos - 1] == '&' || text[pos - 1] == '\n';
      const std::size_t start = pos + key.size();
      if (!atStart) {
        pos = start;
        continue;
      }
      std::size_t end = text.find_first_of("&\n", start);
      if (end == std::string::npos) end = text.size();
      const std::string masked = MaskValue(text.substr(start, end - start), f.kind);
      text.replace(start, end - start, masked);
      pos = start + masked.size();
    }
  }
  return text;
}

}  // namespace

// The number is treated by length only, without checking its characters. A 16-character number
// keeps 6 characters, then 6 X's, then the last 4; a 13-character number gets 3 X's; anything
// shorter becomes kHidden.
std::string MaskCardNumber(const std::string& number) {
  if (number.empty()) return number;
  if (number.size() < 13) return kHidden;
  return number.substr(0, 6) + std::string(number.size() - 10, 'X') +
         number.substr(number.size() - 4);
}

// Splits the list on ';'. Items without a colon and items with unknown keys are copied as they
// are. Keys are compared upper-cased, so "t5a:" is masked too, but the key is written back in its
// original case. A final item without ';' is still masked, and no ';' is added after it.
std::string MaskTagList(const std::string& list) {
  std::string out;
  std::size_t pos = 0;
  while (pos < list.size()) {
    std::size_t end = list.find(';', pos);
    const bool closed = end != std::string::npos;
    if (!closed) end = list.size();
    const std::string item = list.substr(pos, end - pos);
    const std::size_t colon = item.find(':');
    std::string rendered = item;
    if (colon != std::string::npos) {
      const std::string key = Upper(item.substr(0, colon));
      for (const TagItem& t : kCardTagItems) {
        if (key == t.key) rendered = item.substr(0, colon + 1) + MaskValue(item.substr(colon + 1), t.kind);
      }
    }
    out += rendered;
    if (closed) out += ';';
    pos = end + 1;
  }
  return out;
}

// The element pass runs first, then the pair pass, and the general card-number pass sees only the
// text the named passes left.
std::string MaskCardData(const std::string& text) {
  // Whatever escaped the named fields: card numbers as the library's trace masks them.
  return MaskCardNumbers(MaskPairs(MaskXmlElements(text)));
}

}  // namespace zt::sim::gateway

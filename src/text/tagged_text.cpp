// Tagged text ("<TAG>value</TAG>"), form text ("name=value&") and name=value lines.
#include "text/text_helpers.h"

namespace zt {

std::string XmlElement(const std::string& tag, const std::string& value) {
  if (value.empty()) return {};
  std::string out;
  out.reserve(tag.size() * 2 + value.size() + 5);
  out += '<';
  out += tag;
  out += '>';
  out += value;
  out += "</";
  out += tag;
  out += '>';
  return out;
}

std::string TagValue(const std::string& text, const std::string& tag) {
  const std::string open = "<" + tag + ">";
  const std::string close = "</" + tag + ">";
  const std::size_t start = text.find(open);
  if (start == std::string::npos) return {};
  // The closing tag is searched from the start of the text, not from the opening tag.
  const std::size_t end = text.find(close);
  if (end == std::string::npos || end <= start) return {};
  const std::size_t from = start + open.size();
  if (end < from) return {};
  return text.substr(from, end - from);
}

TagIndex::TagIndex(const std::string& text) : text_(text) {
  // A tag is a '<' whose next '<' or '>' is a '>'.
  constexpr std::size_t kUsualTags = 32;
  opening_.reserve(kUsualTags);
  closing_.reserve(kUsualTags);
  std::size_t open = std::string::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<') {
      open = i;
    } else if (text[i] == '>' && open != std::string::npos) {
      const std::string_view name(text.data() + open + 1, i - open - 1);
      // "</A>" closes A, and is also the opening tag of the name "/A".
      opening_.push_back({name, open});
      openingNames_ |= NameBit(name);
      if (!name.empty() && name[0] == '/') closing_.push_back({name.substr(1), open});
      open = std::string::npos;
    }
  }
}

std::uint64_t TagIndex::NameBit(std::string_view name) {
  if (name.empty()) return 1;
  const unsigned first = static_cast<unsigned char>(name.front());
  const unsigned last = static_cast<unsigned char>(name.back());
  return std::uint64_t{1} << ((name.size() * 7 + first * 3 + last) % 64);
}

std::size_t TagIndex::First(const std::vector<Mark>& marks, std::string_view name) {
  // A text holds a few dozen tags: a walk in text order finds the first one soonest.
  for (const Mark& mark : marks)
    if (mark.name == name) return mark.at;
  return std::string::npos;
}

std::string TagIndex::Value(std::string_view tag) const {
  if (!(openingNames_ & NameBit(tag))) return {};
  // As TagValue: the first opening tag, and the first closing tag of the whole text.
  const std::size_t start = First(opening_, tag);
  if (start == std::string::npos) return {};
  const std::size_t end = First(closing_, tag);
  if (end == std::string::npos || end <= start) return {};
  const std::size_t from = start + tag.size() + 2;
  if (end < from) return {};
  return text_.substr(from, end - from);
}

std::string FormPair(const std::string& name, const std::string& value) {
  if (value.empty()) return {};
  return name + "=" + value + "&";
}

std::string LineValue(const std::string& text, const std::string& name,
                      const std::string& separator) {
  const std::size_t at = text.find(name);
  if (at == std::string::npos) return {};
  // Skip the byte after the name (normally "=").
  const std::size_t from = at + name.size() + 1;
  if (from > text.size()) return {};
  const char stop = separator == "\n" ? '\n' : '&';
  const std::size_t end = text.find(stop, from);
  return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

std::string SafeSubstr(const std::string& text, std::size_t position, std::size_t count) {
  if (text.empty() || position > text.size()) return {};
  return text.substr(position, count);
}

long LeadingNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Saturate: these are 32-bit fields. Accumulated in 64 bits, because long is 32 bits on
  // Windows and would overflow before the check.
  const long long limit = 2147483647LL;
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > limit) value = limit;
  }
  return static_cast<long>(negative ? -value : value);
}

}  // namespace zt

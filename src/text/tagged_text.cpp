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
  std::size_t open = text.find('<');
  while (open != std::string::npos) {
    const std::size_t next = text.find_first_of("<>", open + 1);
    if (next == std::string::npos) break;
    if (text[next] == '>') {
      marks_.push_back({open, next - open - 1});
      open = text.find('<', next + 1);
    } else {
      open = next;
    }
  }
}

bool TagIndex::Names(const Mark& mark, const std::string& tag, bool closing) const {
  const std::size_t prefix = closing ? 1 : 0;
  if (mark.nameLength != tag.size() + prefix) return false;
  if (closing && text_[mark.at + 1] != '/') return false;
  return text_.compare(mark.at + 1 + prefix, tag.size(), tag) == 0;
}

std::string TagIndex::Value(const std::string& tag) const {
  // As TagValue: the first opening tag, and the first closing tag of the whole text.
  std::size_t start = std::string::npos, end = std::string::npos;
  for (const Mark& mark : marks_) {
    if (start == std::string::npos && Names(mark, tag, false)) start = mark.at;
    if (end == std::string::npos && Names(mark, tag, true)) end = mark.at;
    if (start != std::string::npos && end != std::string::npos) break;
  }
  if (start == std::string::npos || end == std::string::npos || end <= start) return {};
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
  const long limit = 2147483647L;
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > limit) value = limit;  // saturate: these are 32-bit fields
  }
  return negative ? -value : value;
}

}  // namespace zt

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

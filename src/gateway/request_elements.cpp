/*
 * Makes host values safe to put in gateway requests. EscapeXml turns "&", "<" and ">" into
 * entities. FormValue percent-encodes the bytes that would break a form pair. MarkupValue passes a
 * value through unchanged only when IsBalancedMarkup accepts it, and escapes it as text otherwise.
 */
#include "gateway/request_elements.h"

#include <cstdio>
#include <vector>

namespace zt::gateway {
namespace {

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == ':';
}

// "&" followed by a name or "#" digits and ";": a reference, not a bare ampersand.
bool IsEntityReference(const std::string& text, std::size_t at) {
  // Example "&amp;x" at 0: the name runs from 1 to 4, text[4] is ";" and 4 > 1, so it is a
  // reference. "&#;" fails because 2 is not greater than start + 1; after "#" any name characters
  // count, not only digits.
  std::size_t i = at + 1;
  const std::size_t start = i;
  if (i < text.size() && text[i] == '#') ++i;
  while (i < text.size() && IsNameChar(text[i])) ++i;
  return i < text.size() && text[i] == ';' && i > start + (text[start] == '#' ? 1 : 0);
}

// Balanced start and end tags, empty-element tags and text; no comments, declarations,
// processing instructions or bare "&".
bool IsBalancedMarkup(const std::string& text) {
  std::vector<std::string> open;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&') {
      if (!IsEntityReference(text, i)) return false;
      continue;
    }
    // A ">" outside a tag is rejected, since escaping it would change the value.
    if (c == '>') return false;
    if (c != '<') continue;
    // The tag text runs from "<" to the first ">", and the scan jumps past it.
    const std::size_t end = text.find('>', i);
    if (end == std::string::npos) return false;
    std::string tag = text.substr(i + 1, end - i - 1);
    i = end;
    const bool closing = !tag.empty() && tag[0] == '/';
    const bool empty = !tag.empty() && tag.back() == '/';
    if (closing) tag.erase(0, 1);
    if (empty) tag.pop_back();
    // The name, then (start tags only) attributes, which are kept as written.
    std::size_t n = 0;
    while (n < tag.size() && IsNameChar(tag[n])) ++n;
    // A closing tag must be only its name, so "</a b>" fails.
    if (n == 0 || (closing && n != tag.size())) return false;
    // Only a blank may follow the name; the attribute text itself is checked only for "<" and "&".
    if (n < tag.size() && tag[n] != ' ') return false;
    if (tag.find_first_of("<&") != std::string::npos) return false;
    const std::string name = tag.substr(0, n);
    if (closing) {
      // Example "<b>x</b>" pushes b and pops it, leaving the stack empty (true); "<b>x" leaves b
      // open (false).
      if (open.empty() || open.back() != name) return false;
      open.pop_back();
    } else if (!empty) {
      open.push_back(name);
    }
  }
  return open.empty();
}

}  // namespace

std::string EscapeXml(const std::string& value) {
  // Values with nothing to escape come back as they are, without a copy being built.
  if (value.find_first_of("&<>") == std::string::npos) return value;
  std::string out;
  out.reserve(value.size() + 16);
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string FormValue(const std::string& value) {
  static const char kEncoded[] = "&=%+\r\n";
  // The length is passed explicitly so that kEncoded's terminating NUL is not treated as a byte to
  // encode.
  if (value.find_first_of(kEncoded, 0, sizeof kEncoded - 1) == std::string::npos) return value;
  std::string out;
  out.reserve(value.size() + 16);
  for (char c : value) {
    bool encode = false;
    for (std::size_t i = 0; i + 1 < sizeof kEncoded; ++i) encode = encode || c == kEncoded[i];
    if (!encode) {
      out += c;
      continue;
    }
    char hex[4];
    // Example: "&" becomes "%26" and line feed becomes "%0A"; hex holds "%", two digits and the
    // NUL.
    std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
    out += hex;
  }
  return out;
}

std::string MarkupValue(const std::string& value) {
  return IsBalancedMarkup(value) ? value : EscapeXml(value);
}

}  // namespace zt::gateway

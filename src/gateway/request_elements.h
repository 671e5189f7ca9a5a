// Pieces the request builders share: elements with their values escaped, markup values, and
// form values encoded so that no host value can change the request's structure.
#pragma once

#include <string>

#include "gateway/gateway_texts.h"
#include "text/text_helpers.h"

namespace zt::gateway {

// The value as XML text: "&", "<" and ">" as entities; every other byte as it is.
std::string EscapeXml(const std::string& value);

// A form value: the bytes that would end the value, start another pair or be decoded ("&", "=",
// "%", "+", carriage return and line feed) percent-encoded ("%26" ...); every other byte, the
// blank included, as it is.
std::string FormValue(const std::string& value);

// The host's own markup (DETAILITEMS, DETAILRECORDS) as it is when it is balanced elements and
// text with entity references only, so that it stays inside its element; otherwise escaped as
// text.
std::string MarkupValue(const std::string& value);

// An element written even when its value is empty ("<ZTUSER></ZTUSER>"), value escaped.
inline std::string AlwaysElement(const std::string& tag, const std::string& value) {
  return "<" + tag + ">" + EscapeXml(value) + "</" + tag + ">";
}

// An element left out when its value is empty, value escaped.
inline std::string Element(const std::string& tag, const std::string& value) {
  return XmlElement(tag, EscapeXml(value));
}

// A form pair left out when its value is empty, value encoded.
inline std::string FormField(const std::string& name, const std::string& value) {
  return FormPair(name, FormValue(value));
}

// The tag list without the items that carry raw card data, removed in a fixed order.
inline std::string WithoutCardOnlyItems(std::string tagList) {
  for (const char* key : kCardOnlyTagItems) tagList = RemoveTagListItem(tagList, key);
  return tagList;
}

// "TRUE" or "1", exactly: the host's way of switching on ADDCUSTOMER and REQUESTTOKEN.
inline bool IsTrueText(const std::string& value) { return value == "TRUE" || value == "1"; }

}  // namespace zt::gateway

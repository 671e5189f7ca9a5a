// Pieces the XML request builders share.
#pragma once

#include <string>

#include "gateway/gateway_texts.h"
#include "text/text_helpers.h"

namespace zt::gateway {

// An element written even when its value is empty ("<ZTUSER></ZTUSER>").
inline std::string AlwaysElement(const std::string& tag, const std::string& value) {
  return value.empty() ? "<" + tag + "></" + tag + ">" : XmlElement(tag, value);
}

// The tag list without the items that carry raw card data, removed in a fixed order.
inline std::string WithoutCardOnlyItems(std::string tagList) {
  for (const char* key : kCardOnlyTagItems) tagList = RemoveTagListItem(tagList, key);
  return tagList;
}

// "TRUE" or "1", exactly: the host's way of switching on ADDCUSTOMER and REQUESTTOKEN.
inline bool IsTrueText(const std::string& value) { return value == "TRUE" || value == "1"; }

}  // namespace zt::gateway

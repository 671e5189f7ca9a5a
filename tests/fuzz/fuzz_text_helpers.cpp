// Tagged text, tag lists, lines and amounts from arbitrary bytes: none may crash or read out of
// bounds, and the tag-list reader never goes beyond its 200 items.
#include <cstddef>
#include <cstdint>
#include <string>

#include "text/text_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = size ? data[0] % (size + 1) : 0;
  const std::string text = input.substr(0, cut);
  const std::string key = input.substr(cut);
  zt::TagValue(text, key);
  zt::TagListValue(text, key);
  zt::RemoveTagListItem(text, key);
  zt::LineValue(text, key, "\n");
  zt::LineValue(text, key, "&");
  zt::HexToText(input);
  zt::NormalizeAmount(input);
  zt::SafeSubstr(text, key.size(), cut);
  zt::LeadingNumber(input);
  return 0;
}

// EMV answers as a terminal (or a fault) may send them: tag lists are merged, masked and read
// without a crash or a read past a text's end, and the masking always hides a card item.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "flows/emv_error_text.h"
#include "flows/emv_tag_lists.h"
#include "text/text_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The first half plays the 33.02 list, the second the 33.03 list.
  const std::string first = input.substr(0, size / 2);
  const std::string second = input.substr(size / 2);
  zt::MergeTagLists(first, second);
  zt::EmvAnswerTags(input, "P33_02_EMV_TAGS");
  zt::ChipTrack2(input);
  zt::HostResponseCode(input);
  zt::EmvErrorText(input);
  zt::EmvErrorFailureCode(input);

  // A card-number item is masked whatever stands before it.
  const std::string masked = zt::MaskedTagList(input + ";T5A:4111111111111111;");
  const std::string tail = "T5A:***;";
  if (masked.size() < tail.size() || masked.compare(masked.size() - tail.size(), tail.size(), tail))
    std::abort();
  return 0;
}

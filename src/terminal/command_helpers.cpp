// Small helpers every terminal command uses: cutting arguments to their limits, storing request
// values, and storing response texts in the slots.
#include <climits>

#include "record/property_slots.h"
#include "terminal/terminal_commands.h"
#include "text/text_helpers.h"
#include "ztIngenico.h"

namespace zt {

std::string CutText(const std::string& text, std::size_t limit) {
  return text.size() > limit ? text.substr(0, limit) : text;
}

namespace {

// Request values are short texts or file packets; a length beyond int32 never reaches here, but
// the layer's length argument must never wrap.
int32_t LengthOf(const std::string& value) {
  return value.size() > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX
                                                            : static_cast<int32_t>(value.size());
}

}  // namespace

int SetParamText(int32_t param, const std::string& value) {
  return RBA_SDK_SetParam(param, value.data(), LengthOf(value));
}

int AddParamText(int32_t param, const std::string& value) {
  return RBA_SDK_AddParam(param, value.data(), LengthOf(value));
}

void StoreResponse(long index, const std::string& text) {
  if (ztIngenicoFuncs::MyZtIngenicoFuncs* instance = currentInstance.load())
    instance->SetIngenicoProperty(index, text);
  else
    propertySlots().Store(index, text);
}

std::string MessageIdElement(long messageNumber) {
  return XmlElement("MESSAGE_ID", std::to_string(messageNumber));
}

}  // namespace zt

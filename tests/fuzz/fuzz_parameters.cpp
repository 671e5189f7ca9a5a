// Parameter strings from the host, in any of their grammars and as custom commands: parsing
// either fills the record or refuses with a coded failure; it never crashes or reads out of
// bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "flows/custom_request.h"
#include "flows/request_parameters.h"
#include "record/error_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  zt::TransactionRecord record;
  try {
    if (zt::IsTagFormat(input))
      zt::ParseTagFormat(input, record);
    else
      zt::ParsePositionalFormat(input, record);
  } catch (const zt::FlowError&) {
    // A refused string is a normal outcome.
  }
  // The same string as a custom command.
  zt::TransactionRecord custom;
  try {
    zt::ParseCustomRequest(input, custom);
  } catch (const zt::FlowError&) {
  }
  return 0;
}

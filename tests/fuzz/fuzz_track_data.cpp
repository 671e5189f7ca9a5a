// Card-read answers and tracks as a terminal (or a fault) may send them: the track handling
// fills the record or refuses with 734, never reading past a text's end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "flows/track_data.h"
#include "record/error_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  zt::TransactionRecord record;
  record.ISDEBIT = size > 0 && (data[0] & 1);
  record.ISEMVFALLBACK = size > 0 && (data[0] & 2);
  zt::AcceptCardRead(record, input);
  try {
    zt::ParseTrackData(record);
  } catch (const zt::FlowError&) {
  }
  zt::CardNumberFromTrack(input);
  zt::ExpiryFromTrack(input);
  zt::ServiceCodeFromTrack(input);
  zt::Cvv2FromKeyedData(input);
  zt::TagText(input, "T5F20");
  zt::CleanTrack2(input);
  return 0;
}

// Gateway replies as a faulty or hostile gateway may send them: everything the library reads
// from a reply (the receipt values and text, the VAZI lines) copes with any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gateway/gateway_client.h"
#include "output/receipt.h"
#include "platform/platform.h"
#include "text/text_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  zt::TransactionRecord record;
  record.AMOUNT = "12.50";
  record.emvTags = "T9F34:1E0300;";
  record.emvUpdateTags = reply;
  zt::ComposeReceipt(record, reply, zt::platform::LocalTime(0));
  zt::HasNoResponseMarker(reply);
  zt::LineValue(reply, "e_status", "\n");
  zt::LineValue(reply, "e_transactionid", "\n");
  zt::TagListValue(zt::TagValue(reply, "EMVRES"), "T8A");
  zt::ReceiptFileStem(zt::TagValue(reply, "ZTUNIQUEID"));
  return 0;
}

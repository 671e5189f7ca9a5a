/*
 * Moves chip data from the record's tag list into its card and PIN fields, and reads the gateway's
 * reply. isVazi picks the reply's form: newline-separated VAZI lines or XML tags. TakeChipCardData
 * needs emvTags to already hold the terminal's list. FailOnTerminalError always throws, with
 * errorMessage set first.
 */
#include "flows/emv_steps.h"

#include "flows/emv_error_text.h"
#include "flows/emv_tag_lists.h"
#include "flows/track_data.h"
#include "output/trace_log.h"
#include "record/error_codes.h"
#include "text/text_helpers.h"

namespace zt {
namespace {

constexpr std::size_t kPinBlockLength = 16;
constexpr std::size_t kPinKsnLength = 20;
const char kVaziLineSeparator[] = "\n";

}  // namespace

void TakeChipCardData(TransactionRecord& record) {
  record.track2 = TagListValue(record.emvTags, emv::kItem57Track2Equivalent);
  if (record.track2.empty()) FailFlow(record, kErrEmvTrack, "ERROR EMV TRACK");
  // The conversion runs after the emptiness check, so a value made only of F filler passes it and
  // leaves track2 empty.
  record.track2 = ChipTrack2(record.track2);
  record.track1.clear();
  record.track3 = TagText(record.emvTags, record.encryptionMode ? emv::kItemFF1FEncryptedTrack
                                                                : emv::kItemFF21ClearTrack);
  ParseTrackData(record);
}

void AppendTerminalIdentityTags(TransactionRecord& record) {
  record.emvTags += TagListItem(emv::kItemDF79KernelType, record.kernelType);
  record.emvTags += TagListItem(emv::kItemDF78SerialNumber, record.serialNumber);
}

void TakePinData(TransactionRecord& record) {
  const std::string pinData = TagText(record.emvTags, emv::kItem99PinData);
  if (pinData.empty()) return;
  record.pinBlock = pinData.substr(0, kPinBlockLength);
  // substr from position zero cannot throw, so a short value becomes the whole pinBlock. Example:
  // 30 characters give a 16-character pinBlock and the 14 characters after it as pinKsn.
  record.pinKsn = SafeSubstr(pinData, kPinBlockLength, kPinKsnLength);
}

void FailOnTerminalError(TransactionRecord& record, const std::string& code) {
  record.errorMessage = EmvErrorText(code);
  WriteTrace("Error Tag D1010: " + code);
  // errorMessage and the trace line are written before the throw, so whatever catches the
  // FlowError finds the message already set.
  throw FlowError(EmvErrorFailureCode(code));
}

std::string GatewayStatus(const TransactionRecord& record, const std::string& reply) {
  return record.isVazi ? LineValue(reply, "e_status", kVaziLineSeparator)
                       : TagValue(reply, "RESULT");
}

std::string GatewayTransactionId(const TransactionRecord& record, const std::string& reply) {
  return record.isVazi ? LineValue(reply, "e_transactionid", kVaziLineSeparator)
                       : TagValue(reply, "ZTUNIQUEID");
}

std::string GatewayEmvResponse(const TransactionRecord& record, const std::string& reply) {
  return record.isVazi ? LineValue(reply, "e_zt_emvres", kVaziLineSeparator)
                       : TagValue(reply, "EMVRES");
}

}  // namespace zt

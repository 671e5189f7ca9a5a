// One gateway transaction: post, take the gateway's id, and void what the gateway reports as
// timed out or what never got an answer, so that no charge is left standing unseen.
#include "gateway/gateway_client.h"
#include "gateway/gateway_texts.h"
#include "record/error_codes.h"
#include "text/text_helpers.h"

namespace zt {
namespace {

bool IsGatewayTimeout(const std::string& responseText) {
  for (const char* text : gateway::kGatewayTimeoutTexts) {
    if (responseText == text) return true;
  }
  return false;
}

[[noreturn]] void FailNoResponse(TransactionRecord& record) {
  record.errorMessage = gateway::kMessageNoResponse;
  throw FlowError(kErrSvrNoResponse);
}

std::string BuildRequest(TransactionRecord& record) {
  return record.isVazi ? BuildVaziRequest(record) : BuildPaymentRequest(record);
}

}  // namespace

bool HasNoResponseMarker(const std::string& reply) {
  return reply.find(gateway::kNoResponseMarker) != std::string::npos;
}

std::string PostRequest(const std::string& request, TransactionRecord& record) {
  if (request.empty()) return {};
  return HttpPost(request, record.endpointUrl, record.POSTTIMEOUT);
}

std::string SendReversal(TransactionRecord& record) {
  record.TRANSTYPE = gateway::kTypeVoid;
  const std::string request = BuildRequest(record);
  std::string reply;
  try {
    reply = PostRequest(request, record);
  } catch (const FlowError& error) {
    // A reversal that could not be delivered leaves no answer to give.
    if (error.code() == kErrHttpPost) FailNoResponse(record);
    throw;
  }
  if (HasNoResponseMarker(reply)) FailNoResponse(record);
  return reply;
}

std::string PostAndCheck(const std::string& request, TransactionRecord& record) {
  std::string reply;
  bool postFailed = false;
  if (!request.empty()) {
    try {
      reply = HttpPost(request, record.endpointUrl, record.POSTTIMEOUT);
      record.resultText = reply;
    } catch (const FlowError& error) {
      if (error.code() != kErrHttpPost) throw;
      postFailed = true;
    }
  }
  if (postFailed) {
    // The gateway may have charged without our hearing of it: reverse it.
    record.errorMessage = reply;
    record.emvAutoReversal = true;
    record.reasonCode = gateway::kReasonTransportFailure;
    reply = SendReversal(record);
    if (reply.empty()) FailNoResponse(record);
  }

  record.UID = TagValue(reply, gateway::kReplyUniqueId);
  for (int reversals = 0; reversals < gateway::kMaxTimeoutReversals; ++reversals) {
    if (!IsGatewayTimeout(TagValue(reply, gateway::kReplyResponseText))) break;
    record.errorMessage = reply;
    record.emvAutoReversal = false;
    record.reasonCode = gateway::kReasonGatewayTimeout;
    record.emvTags.clear();  // the VOID carries no EMV data
    reply = SendReversal(record);
  }
  return reply;
}

std::string RunGatewayTransaction(TransactionRecord& record) {
  const std::string request = BuildRequest(record);
  std::string reply = PostAndCheck(request, record);
  if (HasNoResponseMarker(reply)) FailNoResponse(record);
  if (record.isVazi) reply += VaziResultLines(record);
  return reply;
}

}  // namespace zt

// One gateway transaction: post, take the gateway's id, and void what the gateway reports as
// timed out or what never got an answer, so that no charge is left standing unseen.
#include "gateway/gateway_client.h"
#include "gateway/gateway_texts.h"
#include "gateway/outcome_journal.h"
#include "output/trace_log.h"
#include "platform/platform.h"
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

// A reply that tells what the gateway did: not empty and without the no-response marker.
bool IsAnswer(const std::string& reply) { return !reply.empty() && !HasNoResponseMarker(reply); }

// One post; "" when the transport failed (the cause is in the trace).
std::string PostOnce(const std::string& request, TransactionRecord& record) {
  try {
    return PostRequest(request, record);
  } catch (const FlowError& error) {
    if (error.code() != kErrHttpPost) throw;
    return {};
  }
}

}  // namespace

bool HasNoResponseMarker(const std::string& reply) {
  return reply.find(gateway::kNoResponseMarker) != std::string::npos;
}

std::string PostRequest(const std::string& request, TransactionRecord& record) {
  if (request.empty()) return {};
  return HttpPost(request, record.endpointUrl, record.POSTTIMEOUT);
}

bool MovesMoney(const TransactionRecord& record) {
  const std::string type = ToUpper(record.TRANSTYPE);
  for (const char* moneyless : gateway::kMoneylessTypes)
    if (type == moneyless) return false;
  long cents = 0;
  return !AmountToCents(record.AMOUNT, &cents) || cents != 0;
}

std::string SendReversal(TransactionRecord& record) {
  const bool automatic = record.emvAutoReversal || !record.reasonCode.empty();
  const std::string reversed = ToUpper(record.TRANSTYPE);
  if (automatic && reversed != gateway::kTypeVoid) record.reversedType = reversed;
  record.TRANSTYPE = gateway::kTypeVoid;
  const std::string request = BuildRequest(record);
  // The library's own reversal is retried; a host's VOID is the host's to repeat.
  const int attempts = automatic ? gateway::kReversalAttempts : 1;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    if (attempt > 1) platform::Pause(gateway::kReversalRetryPauseMs);
    const std::string reply = PostOnce(request, record);
    if (automatic) record.reversalSent = true;
    if (IsAnswer(reply)) {
      if (automatic) JournalReversalAnswered(record);
      return reply;
    }
    WriteTrace("REVERSAL NOT ANSWERED, ATTEMPT", attempt);
  }
  if (automatic && !request.empty()) {
    KeepPendingReversal(record);
    record.reversalPending = true;
  }
  FailNoResponse(record);
}

std::string PostAndCheck(const std::string& request, TransactionRecord& record) {
  if (request.empty()) {
    record.UID.clear();
    return {};
  }
  // Written ahead: should this process die from here on, the next one finds the entry and
  // reverses what the request may have done.
  if (IsJournaled(record)) JournalBeforePost(record);
  std::string reply = PostOnce(request, record);
  if (IsAnswer(reply)) {
    JournalReply(record, reply);
    record.resultText = reply;
  } else {
    // The gateway may have charged without our hearing of it. What it charged is the request
    // that failed: the reversal names it by that request's own trace number, amount and card,
    // never by an id the host's request named (a REFUND's or FORCE's earlier transaction).
    WriteTrace(reply.empty() ? "GATEWAY REPLY EMPTY OR LOST" : "GATEWAY REPLY HOLDS NO-RESPONSE MARKER");
    if (!MovesMoney(record)) FailNoResponse(record);
    record.errorMessage = gateway::kMessageNoResponse;
    record.UID.clear();
    record.emvAutoReversal = true;
    record.reasonCode = gateway::kReasonTransportFailure;
    reply = SendReversal(record);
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

#include "flows/on_demand_driver.h"

#include "flows/call_end.h"
#include "flows/call_failures.h"
#include "flows/card_present_flow.h"
#include "flows/request_parameters.h"
#include "flows/trace_copy.h"
#include "gateway/gateway_client.h"
#include "gateway/outcome_journal.h"
#include "output/receipt.h"
#include "output/trace_log.h"
#include "platform/platform.h"
#include "record/call_gate.h"
#include "record/heap_text.h"
#include "record/error_codes.h"
#include "record/property_slots.h"
#include "record/trace_number.h"
#include "terminal_library/terminal_library.h"
#include "ztIngenico.h"

namespace zt {

namespace {

using TextField = std::string TransactionRecord::*;

// Which gateway operation a type takes.
enum GatewayCall { kReversal, kTransaction };

// The types that never use the terminal. Positional requests carry their reference values in
// fields 9 and after, in the order given here; tag requests carry them under their own keys.
struct CardNotPresentType {
  const char* type;
  const char* sentAs;  // TRANSTYPE the gateway receives; nullptr keeps the type
  bool voidEmv;
  GatewayCall call;
  TextField fromField9[3];
};

using R = TransactionRecord;
const CardNotPresentType kCardNotPresentTypes[] = {
    {"VOID", nullptr, false, kReversal, {&R::UID, &R::INVOICE}},
    {"VOIDEMV", nullptr, true, kReversal, {&R::UID, &R::INVOICE}},
    {"REFUND", nullptr, false, kTransaction, {}},
    {"FORCE", nullptr, false, kTransaction, {&R::UID, &R::AUTHCODE, &R::INVOICE}},
    {"REMOVETOKEN", nullptr, false, kTransaction, {&R::TOKEN, &R::INVOICE}},
    {"TOKENSALE", "SALE", false, kTransaction, {&R::TOKEN, &R::INVOICE}},
    {"TOKENPREAUTH", "PREAUTH", false, kTransaction, {&R::TOKEN, &R::INVOICE}},
    {"TOKENCREDIT", "CREDIT", false, kTransaction, {&R::TOKEN, &R::INVOICE}},
    {"TOKENFORCE", "FORCE", false, kTransaction, {&R::TOKEN, &R::AUTHCODE, &R::INVOICE}},
    {"BATCHINQUIRY", nullptr, false, kTransaction, {}},
    {"CLOSE", nullptr, false, kTransaction, {}},
};
constexpr std::size_t kFirstTypeField = 9;

constexpr int kDefaultPostTimeout = 120;
constexpr int kDefaultEntryTimeout = 60;
constexpr int kDefaultInitParam = 5555;

constexpr int kErrorDisplayMs = 1000;
const char kChipError[] = "Chip Error";
const char kChipErrorShown[] = "Chip Error, Swipe Magnetic Stripe";

const CardNotPresentType* FindCardNotPresent(const std::string& type) {
  for (const CardNotPresentType& row : kCardNotPresentTypes)
    if (type == row.type) return &row;
  return nullptr;
}

void ParseParameters(const std::string& parameters, TransactionRecord& record) {
  if (IsTagFormat(parameters))
    ParseTagFormat(parameters, record);
  else
    ParsePositionalFormat(parameters, record);
  // Without an endpoint there is nowhere to send the transaction; refuse before the terminal
  // or the gateway is touched.
  if (record.endpointUrl.empty()) {
    record.errorMessage = "INVALID URL";
    WriteTrace(record.errorMessage, 0);
    throw FlowError(kErrParameters);
  }
}

}  // namespace

TransactionRecord NewOnDemandRecord() {
  TransactionRecord record;
  record.POSTTIMEOUT = kDefaultPostTimeout;
  record.ENTRYTIMEOUT = kDefaultEntryTimeout;
  record.INIT_PARAM = kDefaultInitParam;
  return record;
}

bool RunCardNotPresent(TransactionRecord& record, std::string& reply) {
  const CardNotPresentType* row = FindCardNotPresent(record.TRANSTYPE);
  if (!row) return false;
  if (row->sentAs) record.TRANSTYPE = row->sentAs;
  if (row->voidEmv) record.voidEmv = true;
  if (!record.tagFormat) {
    for (std::size_t i = 0; i < sizeof row->fromField9 / sizeof *row->fromField9; ++i)
      if (row->fromField9[i])
        record.*row->fromField9[i] = record.positionalFields[kFirstTypeField + i];
  }
  reply = row->call == kReversal ? SendReversal(record) : RunGatewayTransaction(record);
  record.resultText = reply;
  return true;
}

void BuildReceiptAfterReply(TransactionRecord& record, const std::string& reply) {
  try {
    BuildReceipt(record, reply);
  } catch (const FlowError&) {
    // SAVERECEIPT ERROR is in the trace.
  }
}

std::string FailureDisplayText(const std::string& errorMessage) {
  return errorMessage == kChipError ? kChipErrorShown : errorMessage;
}

void FailTransaction(TransactionRecord& record, int code, const std::string& reply) {
  record.resultText = ErrorResult(code, record.errorMessage, record.reversalPending);
  try {
    WriteTrace(TraceCopy(record.resultText));
    try {
      BuildReceipt(record, reply);
    } catch (const FlowError& e) {
      // The receipt could not be saved: that code ends the call, with the message held.
      record.resultText = ErrorResult(e.code(), record.errorMessage, record.reversalPending);
      WriteTrace(TraceCopy(record.resultText));
    }
    if (!record.errorMessage.empty()) {
      // Without a PIN pad these fail quietly with a negative status; the result stands.
      record.closingSteps.push_back([shown = FailureDisplayText(record.errorMessage)] {
        ztIngenicoFuncs::MyZtIngenicoFuncs terminal;
        terminal.Ingenico_DISPMSG(shown, kErrorDisplayMs);
        const long offline = terminal.Ingenico_OFFLINE();
        platform::Pause(settleDelay);
        WriteTrace("Offline after display error msg:", static_cast<int>(offline));
      });
    }
  } catch (...) {
    // The error result is already in place; what failed after it only concerned the display.
  }
}

}  // namespace zt

namespace ztIngenicoFuncs {

char* MyZtIngenicoFuncs::Ingenico_ProcessOnDemand(const char* parameters) {
  const zt::CallGate gate;
  if (!gate.entered()) return zt::RefuseConcurrentCall();
  zt::RecordInstance(this);
  zt::TraceCallScope traceCall;  // the call's lines go to one open trace file
  ClearData();
  zt::TransactionRecord record = zt::NewOnDemandRecord();
  std::string reply;  // the gateway's reply of this call; empty until it answers
  std::vector<zt::StartReversal> startReversals;
  const int failure = zt::RunCatchingFailures(record, [&] {
    const std::string text = parameters ? parameters : "";
    zt::WriteTrace("START PASSING PARMS");
    zt::ParseParameters(text, record);
    // A call that could move money without its journal entry is refused before anything is sent.
    if (zt::IsJournaled(record)) zt::RequireJournal(record);
    // Reversals that an earlier call, of this process or of one that has ended, could not
    // deliver go first: they may undo a charge.
    zt::SendPendingReversals(record, &startReversals);
    if (record.ZTTRACE.empty()) record.ZTTRACE = zt::GenerateTraceNumber();
    zt::WriteTrace("AYALYZE TRANSCATION TYPE");
    if (!zt::RunCardNotPresent(record, reply)) zt::RunCardPresentFlow(record, reply);
  });
  if (failure != 0) zt::FailTransaction(record, failure, reply);
  // Every call answers: a gateway that sent an empty text was no answer.
  if (record.resultText.empty())
    record.resultText = zt::ErrorResult(zt::kErrSvrNoResponse, "SVR NO RESPONSE");

  try {
    record.resultText += zt::StartReversalsReport(startReversals, record.isVazi);
  } catch (...) {
    // Out of memory: the call's own result goes without the report.
  }
  // The end of the call at the PIN pad runs with the closing steps, after those of an earlier
  // call, which may still hold the link. The result is final: the host gets it now, the PIN
  // pad's closing steps run behind it. A call that never reached the PIN pad (a REFUND, a
  // card-not-present sale), while no link is up, has nothing to end there and starts no worker.
  if (!record.closingSteps.empty() || zt::TerminalMayBeConnected())
    record.closingSteps.push_back([] { zt::ClearDisplayAndDisconnect(nullptr); });
  zt::RunClosingSteps(std::move(record.closingSteps));
  char* copy = zt::HeapCopy(record.resultText);
  // The host has the result now: the transaction's journal entry has done its work. Without a
  // result to hand over it stays, and is reversed once this process has ended.
  if (copy) {
    try {
      zt::JournalHandOver(record);
    } catch (...) {
    }
  }
  return copy;
}

}  // namespace ztIngenicoFuncs

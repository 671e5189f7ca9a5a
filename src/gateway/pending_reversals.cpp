// Reversals that no attempt brought an answer to. The gateway may have approved what they
// reverse, so they are not dropped: each stays as its transaction's PENDING entry in the outcome
// journal and is sent again at the start of the next call with the same endpoint and merchant
// identity until the gateway answers, by this process or, once it has ended, by the next one.
// An operator sees them as one small file each under "Reversals/" (when the folder exists, the
// same switch as "Logs/" and "Receipts/"): what identifies the transaction, never card data or
// credentials.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "gateway/gateway_client.h"
#include "gateway/gateway_texts.h"
#include "gateway/outcome_journal.h"
#include "output/output_folder.h"
#include "output/receipt.h"
#include "output/trace_log.h"
#include "platform/platform.h"
#include "record/error_codes.h"
#include "text/text_helpers.h"

namespace zt {
namespace {

constexpr char kReversalFolder[] = "Reversals";
constexpr char kFileExtension[] = ".txt";
// A file value is one line, cut to this many bytes.
constexpr std::size_t kFileValueLimit = 64;
// The reversals sent at the start of a call hold it up this long at most in all; each post
// waits at most kStartPostSeconds, and none starts with less than kStartPostMinimumMs left.
constexpr int kStartBudgetMs = 4000;
constexpr int kStartPostSeconds = 2;
constexpr int kStartPostMinimumMs = 1000;

// One line of the operator's file: no line breaks, bounded, card numbers masked.
std::string FileValue(const std::string& value) {
  std::string line;
  for (char c : value.substr(0, kFileValueLimit))
    line += (c == '\r' || c == '\n') ? ' ' : c;
  return MaskCardNumbers(line);
}

// Writes the operator's file; its name, or "" when the folder is absent or the write failed.
std::string WriteOperatorFile(const PendingReversal& p) {
  const std::string folder = OutputFolder(kReversalFolder);
  if (!platform::DirectoryExists(folder)) return {};
  static std::atomic<unsigned long> serial{0};
  const std::tm local = platform::LocalTime(platform::Now());
  const std::string name = folder + "/" + ReceiptFileStem(FileValue(p.trace)) + "_" +
                           platform::FormatTime(local, "%Y%m%d%H%M%S") + "_" +
                           std::to_string(++serial) + kFileExtension;
  const std::string text = "TRACE=" + FileValue(p.trace) + "\nUNIQUEID=" + FileValue(p.uniqueId) +
                           "\nAMOUNT=" + FileValue(p.amount) + "\nTYPE=" + FileValue(p.type) +
                           "\nREASON=" + FileValue(p.reason) + "\nTIME=" + p.time + "\n";
  std::remove(name.c_str());
  if (!platform::AppendToFile(name, text)) {
    WriteTrace("REVERSAL FILE NOT WRITTEN");
    return {};
  }
  return name;
}

PendingReversal FromEntry(const JournalEntry& e) {
  PendingReversal p;
  p.endpointUrl = e.endpoint;
  p.trace = e.trace;
  p.uniqueId = e.uniqueId;
  p.amount = e.amount;
  p.type = e.type;
  p.reason = e.reason;
  p.time = e.time;
  p.fileName = e.reversalFile;
  return p;
}

// The VOID of a pending entry, without card data: by the gateway's id (the form a gateway
// timeout's reversal takes) or, without one, as an automatic reversal by trace number and
// amount. The secrets are the caller's.
std::string ReversalRequest(const JournalEntry& e, const TransactionRecord& caller) {
  TransactionRecord r;
  r.TRANSTYPE = gateway::kTypeVoid;
  r.ZTCLIENTID = e.clientId;
  r.ZTUSER = e.user;
  r.ZTKEY = caller.ZTKEY;
  r.ZTPASS = caller.ZTPASS;
  r.AUTHTOKEN = caller.AUTHTOKEN;
  r.ZTTRACE = e.trace;
  r.AMOUNT = e.amount;
  r.UID = e.uniqueId;
  r.reasonCode = e.reason.empty() ? gateway::kReasonTransportFailure : e.reason;
  r.emvAutoReversal = e.uniqueId.empty();
  r.isVazi = e.format == "VAZI";
  r.endpointUrl = e.endpoint;
  return r.isVazi ? BuildVaziRequest(r) : BuildPaymentRequest(r);
}

bool Answered(const std::string& request, const std::string& url, int seconds) {
  try {
    const std::string reply = HttpPost(request, url, seconds);
    return !reply.empty() && !HasNoResponseMarker(reply);
  } catch (const FlowError&) {
    return false;  // the transport failure is in the trace
  }
}

bool SameCaller(const JournalEntry& e, const TransactionRecord& caller) {
  return e.endpoint == caller.endpointUrl && e.clientId == caller.ZTCLIENTID &&
         e.user == caller.ZTUSER;
}

}  // namespace

void KeepPendingReversal(TransactionRecord& record) {
  PendingReversal p;
  p.trace = record.ZTTRACE;
  p.uniqueId = record.UID;
  p.amount = record.AMOUNT;
  p.type = record.reversedType;
  p.reason = record.reasonCode;
  p.time = platform::FormatTime(platform::LocalTime(platform::Now()), "%Y-%m-%d %H:%M:%S");
  p.fileName = WriteOperatorFile(p);
  if (!JournalReversalPending(record, p.fileName))
    WriteTrace("REVERSAL NOT KEPT IN THE OUTCOME JOURNAL, TRACE " + FileValue(p.trace));
  WriteTrace("REVERSAL PENDING, TRACE " + FileValue(p.trace));
}

int SendPendingReversals(const TransactionRecord& caller, std::vector<StartReversal>* sent) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<JournalEntry> due;
  for (const JournalEntry& e : OwnPendingEntries())
    if (SameCaller(e, caller)) due.push_back(e);
  for (const JournalEntry& e :
       TakeOverOrphanedEntries(caller.endpointUrl, caller.ZTCLIENTID, caller.ZTUSER)) {
    WriteTrace("REVERSAL TAKEN OVER FROM AN ENDED PROCESS, TRACE " + FileValue(e.trace));
    due.push_back(e);
  }
  int remaining = 0;
  for (JournalEntry& e : due) {
    const long long left =
        kStartBudgetMs - std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start).count();
    bool answered = false;
    if (left < kStartPostMinimumMs) {
      WriteTrace("PENDING REVERSAL LEFT FOR A LATER CALL, NO TIME LEFT, TRACE " + FileValue(e.trace));
    } else {
      const int seconds = static_cast<int>(std::min<long long>(kStartPostSeconds, left / 1000));
      answered = Answered(ReversalRequest(e, caller), e.endpoint, seconds);
    }
    if (sent) sent->push_back({e.trace, e.uniqueId, e.amount, e.type, answered});
    if (answered) {
      WriteTrace("PENDING REVERSAL CONFIRMED, TRACE " + FileValue(e.trace));
      if (!e.reversalFile.empty()) std::remove(e.reversalFile.c_str());
      RemoveEntry(e);
      continue;
    }
    if (left >= kStartPostMinimumMs)
      WriteTrace("PENDING REVERSAL NOT ANSWERED, TRACE " + FileValue(e.trace));
    ++remaining;
    // One taken over from an ended process gets its operator's file here.
    if (e.reversalFile.empty()) {
      e.reversalFile = WriteOperatorFile(FromEntry(e));
      if (!e.reversalFile.empty()) RewriteEntry(e);
    }
  }
  return remaining;
}

std::string StartReversalsReport(const std::vector<StartReversal>& sent, bool vazi) {
  if (sent.empty()) return {};
  std::string report;
  for (const StartReversal& s : sent) {
    const char* outcome = s.confirmed ? "CONFIRMED" : "PENDING";
    if (vazi) {
      report += "RECOVEREDREVERSAL=" + s.type + "," + s.trace + "," + s.uniqueId + "," + s.amount +
                "," + outcome + "\n";
    } else {
      report += "<RECOVERED>" + XmlElement("TRANSACTIONTYPE", s.type) +
                XmlElement("TRACENUMBER", s.trace) + XmlElement("GATEWAYID", s.uniqueId) +
                XmlElement("SALEAMOUNT", s.amount) + XmlElement("OUTCOME", outcome) +
                "</RECOVERED>";
    }
  }
  return vazi ? report : XmlElement("RECOVEREDREVERSALS", report);
}

std::vector<PendingReversal> PendingReversals() {
  std::vector<PendingReversal> out;
  for (const JournalEntry& e : OwnPendingEntries()) out.push_back(FromEntry(e));
  return out;
}

void ForgetPendingReversals() {
  for (const JournalEntry& e : OwnPendingEntries()) RemoveEntry(e);
}

}  // namespace zt

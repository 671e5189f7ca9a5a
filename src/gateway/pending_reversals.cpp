// Reversals that no attempt brought an answer to. The gateway may have approved what they
// reverse, so they are not dropped: the library keeps each one, with its request as built, and
// sends it again at the start of the next call to the same endpoint until the gateway answers.
// An operator sees them as one small file each under "Reversals/" (when the folder exists, the
// same switch as "Logs/" and "Receipts/"): what identifies the transaction, never card data or
// credentials.
#include <cstdio>
#include <mutex>

#include "gateway/gateway_client.h"
#include "gateway/gateway_texts.h"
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

struct Store {
  std::mutex mutex;
  std::vector<PendingReversal> items;
  unsigned long serial = 0;
};

// Never destroyed: a host may call during process exit.
Store& PendingStore() {
  static Store* store = new Store;
  return *store;
}

// One line of the operator's file: no line breaks, bounded, card numbers masked.
std::string FileValue(const std::string& value) {
  std::string line;
  for (char c : value.substr(0, kFileValueLimit))
    line += (c == '\r' || c == '\n') ? ' ' : c;
  return MaskCardNumbers(line);
}

void WriteFile(PendingReversal& p, const std::tm& local) {
  const std::string folder = OutputFolder(kReversalFolder);
  if (!platform::DirectoryExists(folder)) return;
  p.fileName = folder + "/" + ReceiptFileStem(FileValue(p.trace)) + "_" +
               platform::FormatTime(local, "%Y%m%d%H%M%S") + "_" + std::to_string(p.serial) +
               kFileExtension;
  const std::string text = "TRACE=" + FileValue(p.trace) + "\nUNIQUEID=" + FileValue(p.uniqueId) +
                           "\nAMOUNT=" + FileValue(p.amount) + "\nTYPE=" + FileValue(p.type) +
                           "\nREASON=" + FileValue(p.reason) + "\nTIME=" + p.time + "\n";
  std::remove(p.fileName.c_str());
  if (!platform::AppendToFile(p.fileName, text)) {
    WriteTrace("REVERSAL FILE NOT WRITTEN");
    p.fileName.clear();
  }
}

bool Answered(const std::string& request, const PendingReversal& p) {
  try {
    const std::string reply = HttpPost(request, p.endpointUrl, p.postTimeout);
    return !reply.empty() && !HasNoResponseMarker(reply);
  } catch (const FlowError&) {
    return false;  // the transport failure is in the trace
  }
}

}  // namespace

void KeepPendingReversal(const TransactionRecord& record, const std::string& request) {
  PendingReversal p;
  p.endpointUrl = record.endpointUrl;
  p.postTimeout = record.POSTTIMEOUT;
  p.request = request;
  p.trace = record.ZTTRACE;
  p.uniqueId = record.UID;
  p.amount = record.AMOUNT;
  p.type = record.reversedType;
  p.reason = record.reasonCode;
  const std::tm local = platform::LocalTime(platform::Now());
  p.time = platform::FormatTime(local, "%Y-%m-%d %H:%M:%S");
  Store& store = PendingStore();
  {
    std::lock_guard<std::mutex> lock(store.mutex);
    p.serial = ++store.serial;
  }
  WriteFile(p, local);
  WriteTrace("REVERSAL PENDING, TRACE " + FileValue(p.trace));
  std::lock_guard<std::mutex> lock(store.mutex);
  store.items.push_back(std::move(p));
}

int SendPendingReversals(const std::string& endpointUrl) {
  Store& store = PendingStore();
  std::vector<PendingReversal> due;
  {
    std::lock_guard<std::mutex> lock(store.mutex);
    for (const PendingReversal& p : store.items)
      if (p.endpointUrl == endpointUrl) due.push_back(p);
  }
  int remaining = 0;
  for (const PendingReversal& p : due) {
    if (!Answered(p.request, p)) {
      WriteTrace("PENDING REVERSAL NOT ANSWERED, TRACE " + FileValue(p.trace));
      ++remaining;
      continue;
    }
    WriteTrace("PENDING REVERSAL CONFIRMED, TRACE " + FileValue(p.trace));
    if (!p.fileName.empty()) std::remove(p.fileName.c_str());
    std::lock_guard<std::mutex> lock(store.mutex);
    for (auto it = store.items.begin(); it != store.items.end(); ++it) {
      if (it->serial == p.serial) {
        store.items.erase(it);
        break;
      }
    }
  }
  return remaining;
}

std::vector<PendingReversal> PendingReversals() {
  Store& store = PendingStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  return store.items;
}

void ForgetPendingReversals() {
  Store& store = PendingStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  store.items.clear();
}

}  // namespace zt

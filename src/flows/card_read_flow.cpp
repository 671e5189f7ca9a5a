#include "flows/card_read_flow.h"

#include "flows/call_failures.h"
#include "flows/card_reader_link.h"
#include "flows/slot_waits.h"
#include "flows/track_data.h"
#include "output/trace_log.h"
#include "platform/platform.h"
#include "record/heap_text.h"
#include "record/property_slots.h"
#include "terminal_library/message_catalogue.h"
#include "terminal_library/terminal_library.h"
#include "text/text_helpers.h"
#include "ztIngenico.h"

namespace zt {
namespace {

// Pause after every terminal step of the card read and on its failure path.
constexpr int kStepPauseMs = 300;
constexpr int kCardReadPolls = 30;
constexpr int kPollIntervalMs = 800;
constexpr int kErrorDisplayMs = 2000;

constexpr int kDefaultPostTimeout = 120;
constexpr int kDefaultInitParam = 5555;

const char kSwipePrompt[] = "Please swipe card";

// Exit types of a card read and how each ends.
const char kExitOk[] = "0";
struct ExitRow {
  const char* exitType;
  int code;
  const char* message;
};
constexpr ExitRow kFailedExits[] = {
    {"2", kErrCardReadCancelled, "CARD READ CANCELLED"},
    {"9", kErrCardReadDeclined, "CARD READ DECLINED"},
};

void CheckExitType(TransactionRecord& record, const std::string& exitType) {
  if (exitType == kExitOk) {
    WriteTrace("CARDREAD SUCCESS");
    return;
  }
  for (const ExitRow& row : kFailedExits)
    if (exitType == row.exitType) FailFlow(record, row.code, row.message);
  FailFlow(record, kErrCardRead, "CARD READ ERROR");
}

}  // namespace

TransactionRecord NewCardReadRecord() {
  TransactionRecord record;
  record.POSTTIMEOUT = kDefaultPostTimeout;
  record.INIT_PARAM = kDefaultInitParam;
  return record;
}

void SwipeCard(ztIngenicoFuncs::MyZtIngenicoFuncs& terminal, TransactionRecord& record, int polls) {
  const long rc = terminal.Ingenico_CARDREAD(kSwipePrompt, record.encryptionMode);
  const std::string read = AwaitAnswer(kMsgCardRead, polls, kPollIntervalMs);
  if (read.empty()) {
    WriteTrace("CARD READ ERROR", static_cast<int>(rc));
    FailFlow(record, kErrCardReadTimeout, "CARD READ TIMEOUT");
  }
  CheckExitType(record, TagValue(read, "P23_RES_EXIT_TYPE"));
  AcceptCardRead(record, read);
  ParseTrackData(record);
}

void RunCardReadFlow(ztIngenicoFuncs::MyZtIngenicoFuncs& terminal, TransactionRecord& record) {
  InitializeReader(terminal, record, kStepPauseMs);
  // The reader hangs on a serial port; deployments name theirs with the setting.
  const std::string port = platform::Setting(kCardReadPortSetting, kDefaultCardReadPort);
  ConnectReader(terminal, record, kConnectSerial, port, kStepPauseMs, "CONNECT ERROR");

  long rc = terminal.Ingenico_ONLINE();
  platform::Pause(kStepPauseMs);
  if (rc != 0) {
    WriteTrace("ONLINE ERROR", static_cast<int>(rc));
    FailFlow(record, kErrConfiguration, "ONLINE ERROR");
  }
  // Offline also empties the response slots, so an earlier call's card read is never taken.
  rc = terminal.Ingenico_OFFLINE();
  platform::Pause(kStepPauseMs);
  if (rc != 0) {
    WriteTrace("OFFLINE ERROR", static_cast<int>(rc));
    FailFlow(record, kErrOffline, "OFFLINE ERROR");
  }
  SwipeCard(terminal, record, kCardReadPolls);
}

void FailCardRead(ztIngenicoFuncs::MyZtIngenicoFuncs& terminal, TransactionRecord& record,
                  int code) {
  // Whatever the flow left there (the tracks of a card refused afterwards) never goes back.
  record.resultText.clear();
  try {
    record.resultText = ErrorResult(code, record.errorMessage);
    terminal.Ingenico_DISPMSG(record.errorMessage, kErrorDisplayMs);
    const long online = terminal.Ingenico_ONLINE();
    platform::Pause(kStepPauseMs);
    if (online != 0) record.errorMessage = "ONLINE ERROR";
    const long offline = terminal.Ingenico_OFFLINE();
    platform::Pause(kStepPauseMs);
    if (offline != 0) record.errorMessage = "OFFLINE ERROR";
    // The code stays that of the first failure; the message tells the host the clean-up failed.
    record.resultText = ErrorResult(code, record.errorMessage);
  } catch (...) {
    // The error result is in place unless building it failed; the clean-up only concerned the
    // terminal.
  }
}

}  // namespace zt

namespace ztIngenicoFuncs {

char* MyZtIngenicoFuncs::Ingenico_ProcessCardRead(const char* /*parameters: not interpreted*/) {
  const zt::CallGate gate;
  if (!gate.entered()) return zt::RefuseConcurrentCall();
  zt::AwaitClosingSteps();  // an earlier call's PIN pad steps end before this call starts
  zt::RecordInstance(this);
  zt::TraceCallScope traceCall;  // the call's lines go to one open trace file
  zt::TransactionRecord record = zt::NewCardReadRecord();
  const int failure = zt::RunCatchingFailures(record, [&] { zt::RunCardReadFlow(*this, record); });
  if (failure != 0) zt::FailCardRead(*this, record, failure);

  // The tracks go to the host only: never to the trace.
  char* copy = nullptr;
  try {
    copy = zt::HeapCopy(record.resultText);
  } catch (...) {
    // Out of memory: the host receives the empty text.
  }
  zt::RecordInstance(this);
  zt::RBA_SDK_Disconnect();
  return copy;
}

}  // namespace ztIngenicoFuncs

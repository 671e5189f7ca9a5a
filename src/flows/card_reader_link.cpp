/*
 * Maps a connection text to a connection kind and runs the two link steps, initialisation and
 * connection. Each step pauses after its terminal call, even on failure, and ends the call through
 * FailFlow with its code when refused.
 */
#include "flows/card_reader_link.h"

#include "flows/call_failures.h"
#include "flows/trace_copy.h"
#include "output/trace_log.h"
#include "platform/platform.h"
#include "terminal_library/terminal_library.h"
#include "ztIngenico.h"

namespace zt {
namespace {
constexpr long kConnectIp = 1;
constexpr long kConnectBluetooth = 2;
}  // namespace

long ConnectionKindOf(const std::string& connectTo) {
  // "COM" is tested first, so a text holding both, such as "BLUETOOTH-COM3", is serial.
  if (connectTo.find("COM") != std::string::npos) return kConnectSerial;
  if (connectTo.find("BLUETOOTH") != std::string::npos) return kConnectBluetooth;
  // Any other text, the empty one included, is taken as an IP link.
  return kConnectIp;
}

void InitializeReader(ztIngenicoFuncs::MyZtIngenicoFuncs& terminal, TransactionRecord& record,
                      int pauseMs) {
  const long rc = terminal.Ingenico_Initialize(record.INIT_PARAM, "");
  platform::Pause(pauseMs);
  if (rc != 0) {
    WriteTrace("INITIALIZE ERROR", static_cast<int>(rc));
    FailFlow(record, kErrInitialize, "INITIALIZE ERROR");
  }
}

void ConnectReader(ztIngenicoFuncs::MyZtIngenicoFuncs& terminal, TransactionRecord& record,
                   long kind, const std::string& connection, int pauseMs,
                   const std::string& errorTrace) {
  WriteTrace(TraceCopy(connection));
  const long rc = terminal.Ingenico_CONNECT(kind, connection);
  platform::Pause(pauseMs);
  // A link left up by an earlier call is kept, not refused.
  if (rc != 0 && rc != kRbaAlreadyConnected) {
    WriteTrace(errorTrace, static_cast<int>(rc));
    FailFlow(record, kErrConnect, "CONNECT ERROR");
  }
}

}  // namespace zt

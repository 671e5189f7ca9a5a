// Bringing the PIN pad's link up for the bare card read and the custom commands: the terminal
// layer initialised and the connection made, each step ending the call with its code when it
// fails. The two flows differ only in their pauses and in the trace line of a failed connect.
#pragma once

#include <string>

#include "record/transaction_record.h"

namespace ztIngenicoFuncs {
class MyZtIngenicoFuncs;
}

namespace zt {

// Connection kind of Ingenico_CONNECT for a connection text: serial (0) when it names a "COM"
// port, the third kind (2) for "BLUETOOTH", else the IP link (1). A device path is a serial port
// only when it contains "COM"; callers that know they want a serial port pass kind 0 themselves.
constexpr long kConnectSerial = 0;
long ConnectionKindOf(const std::string& connectTo);

// Ingenico_Initialize with record.INIT_PARAM, then `pauseMs`. A failure writes
// "INITIALIZE ERROR" with the status to the trace and ends the call with 700.
void InitializeReader(ztIngenicoFuncs::MyZtIngenicoFuncs& terminal, TransactionRecord& record,
                      int pauseMs);

// Writes `connection` to the trace, connects, pauses `pauseMs`. -104 (already connected)
// counts as connected; any other failure writes `errorTrace` with the status to the trace and
// ends the call with 701 "CONNECT ERROR".
void ConnectReader(ztIngenicoFuncs::MyZtIngenicoFuncs& terminal, TransactionRecord& record,
                   long kind, const std::string& connection, int pauseMs,
                   const std::string& errorTrace);

}  // namespace zt

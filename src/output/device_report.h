// The device report: which terminal serves which workstation, written once per card-present
// transaction to the event log under "Zentrip Receiver" (syslog here).
#pragma once

#include <ctime>
#include <string>

#include "record/transaction_record.h"

namespace zt {

// The report text for the record at time `now`.
std::string DeviceReportText(const TransactionRecord& record, std::time_t now);
// "+0530", "-0500", "+0000": the local offset from UTC at `now`, hours and minutes.
std::string UtcOffsetText(std::time_t now);
// Writes the report; failures are ignored.
void WriteDeviceReport(const TransactionRecord& record);

}  // namespace zt

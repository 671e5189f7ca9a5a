// Numeric failure codes of the transaction flows. A code never changes meaning once shipped;
// new codes are added, none is removed. docs/results.md lists them for hosts.
#pragma once

#include <stdexcept>
#include <string>

namespace zt {

enum ErrorCode : int {
  kErrInitialize = 700,
  kErrConnect = 701,
  kErrConfiguration = 702,  // also ONLINE ERROR of the card read flow
  kErrOffline = 703,
  kErrUnitData = 705,
  kErrSetAmount = 706,
  kErrCardReadTimeout = 707,
  kErrCardReadCancelled = 708,
  kErrCardReadDeclined = 709,
  kErrCardRead = 710,
  kErrPinEntry = 711,
  kErrPinTimeout = 712,
  kErrPinCancelled = 713,
  kErrPinDeclined = 714,
  kErrPinExit = 715,
  kErrGenerateXml = 716,
  kErrCardRemoved = 717,
  kErrCardDataInvalid = 718,
  kErrCardBlocked = 719,
  kErrEmvTerminal = 720,
  kErrEmv3302Timeout = 721,
  kErrEmvTrack = 722,
  kErrSetPaymentType = 723,
  kErrSetTotalAmount = 724,
  kErrEmvCancelled = 725,
  kErrOfflineApproved = 726,
  kErrOfflineDeclined = 727,
  kErrEmv3303Timeout = 728,
  kErrSetEmv3304 = 729,
  kErrEmv3305Timeout = 730,
  kErrCardResponse = 731,
  kErrServiceCode = 732,
  kErrInsertToEmvSlot = 733,
  kErrTrackDataEmpty = 734,
  kErrHttpPost = 736,
  kErrSetEmv3300 = 737,
  kErrSetEmv3301 = 738,
  kErrParameters = 739,
  kErrNoAmount = 740,
  kErrZipTimeout = 741,
  kErrZipCancelled = 742,
  kErrZipDeclined = 743,
  kErrZipEntry = 744,
  kErrSvrNoResponse = 745,
  kErrConsumerFeeNoResponse = 746,
  kErrConsumerFeeDeclined = 747,
  kErrCallInProgress = 748,  // another call into the library is running (record/call_gate.h)
  kErrSaveReceipt = 750,
  kErrUndefinedCommand = 801,
  kErrEmv3301NoResponse = 7381,
  kErrInternal = 799,      // an unexpected failure (out of memory, a bug) caught at an entry point
  kErrHttpsRequired = 751, // an http:// endpoint whose host is not this machine; nothing sent
  kErrJournalNotWritten = 752,  // the outcome journal's entry could not be made durable
};

// Raised inside a flow; the entry method that owns the call turns it into the error result.
// errorMessage is carried by the record, not by the exception.
class FlowError : public std::runtime_error {
 public:
  explicit FlowError(int code) : std::runtime_error("flow error"), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// "<RESULT>ERROR</RESULT><ERRORCODE>" code "</ERRORCODE><ERRORMESSAGE>" message "</ERRORMESSAGE>"
std::string ErrorResult(int code, const std::string& message);
// The same followed by kReversalPendingElement when `reversalPending`: an automatic reversal of
// the call got no answer and is kept to be sent again. Hosts that read the three standard
// elements read them as before.
constexpr char kReversalPendingElement[] = "<REVERSAL>PENDING</REVERSAL>";
std::string ErrorResult(int code, const std::string& message, bool reversalPending);

}  // namespace zt

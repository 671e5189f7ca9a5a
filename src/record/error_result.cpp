/*
 * Builds the tagged error answer from a code and a message; the second overload appends the
 * reversal-pending element only when asked.
 */
#include "record/error_codes.h"

namespace zt {

std::string ErrorResult(int code, const std::string& message) {
  return "<RESULT>ERROR</RESULT><ERRORCODE>" + std::to_string(code) +
         "</ERRORCODE><ERRORMESSAGE>" + message + "</ERRORMESSAGE>";
}

std::string ErrorResult(int code, const std::string& message, bool reversalPending) {
  std::string result = ErrorResult(code, message);
  if (reversalPending) result += kReversalPendingElement;
  return result;
}

}  // namespace zt

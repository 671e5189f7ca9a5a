#include "record/error_codes.h"

namespace zt {

std::string ErrorResult(int code, const std::string& message) {
  return "<RESULT>ERROR</RESULT><ERRORCODE>" + std::to_string(code) +
         "</ERRORCODE><ERRORMESSAGE>" + message + "</ERRORMESSAGE>";
}

}  // namespace zt

// Local time stamps for trace lines, receipts and trace numbers.
#include "platform/platform.h"
#include "text/text_helpers.h"

namespace zt {

std::string FormatLocalTime(const std::string& pattern) {
  return platform::FormatTime(platform::LocalTime(platform::Now()), pattern);
}

std::string LogTimeStamp() { return FormatLocalTime("[%m/%d/%Y %X]"); }

}  // namespace zt

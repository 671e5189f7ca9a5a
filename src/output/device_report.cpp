#include "output/device_report.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace zt {
namespace {

const char kEventSource[] = "Zentrip Receiver";

// Values go into JSON strings; quotes, backslashes and control bytes are escaped so that any
// workstation id or terminal text leaves the report valid JSON.
std::string JsonEscaped(const std::string& value) {
  std::string out;
  for (unsigned char c : value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out;
}

}  // namespace

std::string UtcOffsetText(std::time_t now) {
  const int minutes = platform::UtcOffsetMinutes(now);
  const int magnitude = std::abs(minutes);
  char buf[16];  // room for any int, although real offsets stay within +-1400
  std::snprintf(buf, sizeof buf, "%c%02d%02d", minutes < 0 ? '-' : '+', magnitude / 60,
                magnitude % 60);
  return buf;
}

std::string DeviceReportText(const TransactionRecord& record, std::time_t now) {
  const std::string stamp = platform::FormatTime(platform::LocalTime(now), "%Y%m%dT%H%M%S");
  return "{\r\n \"workstation\":\"" + JsonEscaped(record.WORKSTATIONID) +
         "\",\r\n \"manufacturer\": \"Ingenico\",\r\n \"model\": \"" +
         JsonEscaped(record.deviceModel) + "\",\r\n \"serialNumber\": \"" +
         JsonEscaped(record.serialNumber) + "\",\r\n \"version\": \"" +
         JsonEscaped(record.appVersion) + "\",\r\n \"timestamp\":\"" + stamp +
         UtcOffsetText(now) + "\"\r\n}";
}

void WriteDeviceReport(const TransactionRecord& record) {
  platform::ReportEvent(kEventSource, DeviceReportText(record, platform::Now()));
}

}  // namespace zt

/*
 * Checks the device report. DeviceReportText lays out workstation, model, serial number and
 * version as JSON with CRLF line ends, plus a local timestamp and its UTC offset. UtcOffsetText
 * gives that offset for one moment, and WriteDeviceReport sends the text to the platform event
 * log. Tests that depend on local time first set TZ through ZoneScope.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

#include "output/device_report.h"
#include "platform/platform.h"
#include "support/scoped_setting.h"

namespace zt {
namespace {

// Runs the body with the process time zone set to `zone`, then restores it.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    setting_.emplace("TZ", zone);
    // tzset makes the C library read the new TZ; without it, local-time calls could keep the old
    // zone.
    tzset();
  }
  ~ZoneScope() {
    // The setting is ended first, so TZ holds its old value again when tzset reads it.
    setting_.reset();
    tzset();
  }

 private:
  // Held in an optional so the destructor can end the setting before calling tzset.
  std::optional<test::ScopedSetting> setting_;
};

TEST(DeviceReport, TextAndLayout) {
  ZoneScope zone("EST5");  // five hours behind UTC, no daylight saving
  TransactionRecord r;
  r.WORKSTATIONID = "W1";
  r.deviceModel = "iPP320";
  r.serialNumber = "12345";
  r.appVersion = "232e";
  const std::time_t t = 1717095839;  // 2024-05-30 19:03:59 UTC = 14:03:59 local
  EXPECT_EQ(DeviceReportText(r, t),
            "{\r\n \"workstation\":\"W1\",\r\n \"manufacturer\": \"Ingenico\",\r\n"
            " \"model\": \"iPP320\",\r\n \"serialNumber\": \"12345\",\r\n"
            " \"version\": \"232e\",\r\n \"timestamp\":\"20240530T140359-0500\"\r\n}");
}

// Several cases sit on the other side of local midnight or a year end from UTC. Others use
// half-hour and quarter-hour zones. The offset must therefore come from the zone itself and keep
// its minutes, as in +0530 and +0545.
TEST(DeviceReport, UtcOffsets) {
  struct Case {
    const char* zone;
    std::time_t at;
    const char* offset;
    const char* why;
  } cases[] = {
      {"UTC0", 1717095839, "+0000", "UTC"},
      {"EST5", 1717030800, "-0500", "between midnight UTC and local midnight, still negative"},
      {"IST-5:30", 1717095839, "+0530", "half-hour zone keeps its minutes"},
      {"EST5", 1735693200, "-0500", "1 January 01:00 UTC is 31 December local"},
      {"JST-9", 1735657200, "+0900", "31 December 15:00 UTC is 1 January local"},
      {"NPT-5:45", 1717095839, "+0545", "quarter-hour zone"},
  };
  for (const auto& c : cases) {
    // A new ZoneScope per case, so each zone is set and then restored before the next case.
    ZoneScope zone(c.zone);
    EXPECT_EQ(UtcOffsetText(c.at), c.offset) << c.zone << ": " << c.why;
  }
}

TEST(DeviceReport, ValuesAreEscapedSoTheReportStaysJson) {
  TransactionRecord r;
  r.WORKSTATIONID = "desk \"7\"\\a\x01";
  const std::string text = DeviceReportText(r, 0);
  EXPECT_NE(text.find("\"workstation\":\"desk \\\"7\\\"\\\\a\\u0001\""), std::string::npos)
      << text;
}

TEST(DeviceReport, GoesToTheEventLog) {
  TransactionRecord r;
  r.WORKSTATIONID = "POS-9";
  // WriteDeviceReport takes no time argument, so only the workstation pair is looked for in the
  // last event report.
  WriteDeviceReport(r);
  EXPECT_NE(platform::LastEventReport().find("\"workstation\":\"POS-9\""), std::string::npos);
}

}  // namespace
}  // namespace zt

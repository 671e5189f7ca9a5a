/*
 * Judges what a terminal can do by exact comparison of its reported model and application version
 * texts; TakeUnitData copies the unit-data fields into the record and passes model and version to
 * CapabilitiesOf.
 */
#include "flows/terminal_capabilities.h"

#include "text/text_helpers.h"

namespace zt {
namespace {
// Model and application version texts the unit data reports.
const char kModelIpp320[] = "iPP320";
const char kIpp320QuickChipVersion[] = "232e";
const char kRestrictedLVersion[] = "5.08.05-0010";
}  // namespace

TerminalCapabilities CapabilitiesOf(const std::string& deviceModel, const std::string& appVersion) {
  // Any model text whose first letter is 'L' counts as an L model.
  const bool lModel = !deviceModel.empty() && deviceModel[0] == 'L';
  TerminalCapabilities c;
  c.quickChipCapable = lModel || deviceModel == "iSMP4" || deviceModel == "iSMP4n" ||
                       (deviceModel == kModelIpp320 && appVersion == kIpp320QuickChipVersion);
  c.restrictedLModel = lModel && appVersion == kRestrictedLVersion;
  // For an iPP320 this is the opposite of Quick Chip capability: exactly one of the two holds.
  c.needsEmv3301 = deviceModel == kModelIpp320 && appVersion != kIpp320QuickChipVersion;
  return c;
}

TerminalCapabilities TakeUnitData(TransactionRecord& r, const std::string& unitData) {
  r.deviceModel = TagValue(unitData, "P07_RES_DEVICE");
  r.appVersion = TagValue(unitData, "P07_RES_APPLICATION_VERSION");
  r.serialNumber = TagValue(unitData, "P07_RES_MANUFACTURING_SERIAL_NUMBER");
  r.kernelType = TagValue(unitData, "P07_RES_EMV_DC_KERNEL_TYPE");
  if (r.serialNumber == "N/A") r.serialNumber = r.kernelType;
  return CapabilitiesOf(r.deviceModel, r.appVersion);
}

}  // namespace zt

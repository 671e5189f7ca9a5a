#include "flows/terminal_capabilities.h"

namespace zt {
namespace {
// Model and application version texts the unit data reports.
const char kModelIpp320[] = "iPP320";
const char kIpp320QuickChipVersion[] = "232e";
const char kRestrictedLVersion[] = "5.08.05-0010";
}  // namespace

TerminalCapabilities CapabilitiesOf(const std::string& deviceModel, const std::string& appVersion) {
  const bool lModel = !deviceModel.empty() && deviceModel[0] == 'L';
  TerminalCapabilities c;
  c.quickChipCapable = lModel || deviceModel == "iSMP4" || deviceModel == "iSMP4n" ||
                       (deviceModel == kModelIpp320 && appVersion == kIpp320QuickChipVersion);
  c.restrictedLModel = lModel && appVersion == kRestrictedLVersion;
  c.needsEmv3301 = deviceModel == kModelIpp320 && appVersion != kIpp320QuickChipVersion;
  return c;
}

}  // namespace zt

// What a terminal can do, judged from its unit data (model and application version).
#pragma once

#include <string>

namespace zt {

struct TerminalCapabilities {
  bool quickChipCapable = false;
  bool restrictedLModel = false;  // an L model whose application cannot take Quick Chip set-up
  bool needsEmv3301 = false;      // asks for message 33.01 before the card read
};

TerminalCapabilities CapabilitiesOf(const std::string& deviceModel, const std::string& appVersion);

}  // namespace zt

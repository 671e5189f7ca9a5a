// What a terminal can do, judged from its unit data (model and application version).
#pragma once

#include <string>

#include "record/transaction_record.h"

namespace zt {

// The terminal's card-data encryption setting: configuration group 0091, index 0001; the value
// "2" means the terminal encrypts card data.
inline constexpr char kEncryptionGroup[] = "0091";
inline constexpr char kEncryptionIndex[] = "0001";
inline constexpr char kEncryptionOn[] = "2";

struct TerminalCapabilities {
  bool quickChipCapable = false;
  bool restrictedLModel = false;  // an L model whose application cannot take Quick Chip set-up
  bool needsEmv3301 = false;      // asks for message 33.01 before the card read
};

TerminalCapabilities CapabilitiesOf(const std::string& deviceModel, const std::string& appVersion);

// Reads the unit-data answer (message 07) into the record: deviceModel, appVersion,
// serialNumber (a terminal that reports "N/A" is known by its kernel type) and kernelType.
// Returns what the terminal can do.
TerminalCapabilities TakeUnitData(TransactionRecord& record, const std::string& unitData);

}  // namespace zt

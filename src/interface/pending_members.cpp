// Whole-call members whose flows have not landed yet. They answer with an error result that says
// so; nothing here pretends to work.
#include "interface/error_codes.h"
#include "interface/heap_text.h"
#include "interface/property_slots.h"
#include "ztIngenico.h"

namespace ztIngenicoFuncs {

char* MyZtIngenicoFuncs::Ingenico_ProcessCardRead(const char*) {
  zt::RecordInstance(this);
  return zt::HeapCopy(zt::ErrorResult(zt::kErrNotAvailable, "CARD READ NOT AVAILABLE YET"));
}

char* MyZtIngenicoFuncs::Ingenico_ZtCustom(const char*) {
  zt::RecordInstance(this);
  return zt::HeapCopy(zt::ErrorResult(zt::kErrNotAvailable, "CUSTOM COMMANDS NOT AVAILABLE YET"));
}

}  // namespace ztIngenicoFuncs

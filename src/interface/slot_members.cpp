// The response-slot members of the exported class.
#include "record/property_slots.h"
#include "ztIngenico.h"

namespace ztIngenicoFuncs {

// Each slot member records this instance and then works on the store that propertySlots() returns,
// so slots persist across calls; ClearData always returns 0.
long MyZtIngenicoFuncs::ClearData() {
  zt::RecordInstance(this);
  zt::propertySlots().Clear();
  return 0;
}

std::string MyZtIngenicoFuncs::GetIngenicoProperty(long index) {
  zt::RecordInstance(this);
  return zt::propertySlots().Take(index);
}

std::string MyZtIngenicoFuncs::SetIngenicoProperty(long index, std::string value) {
  zt::RecordInstance(this);
  return zt::propertySlots().Store(index, std::move(value));
}

}  // namespace ztIngenicoFuncs

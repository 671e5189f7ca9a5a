#include "flows/call_end.h"

#include "record/heap_text.h"
#include "record/property_slots.h"
#include "terminal/terminal_commands.h"
#include "terminal_library/terminal_library.h"

namespace zt {

void ClearDisplayAndDisconnect(ztIngenicoFuncs::MyZtIngenicoFuncs* owner) {
  // Without a link the display writes would fail and only drop this thread's request values.
  const bool terminal = TerminalMayBeConnected();
  try {
    if (terminal)
      clearTotalDisplay();
    else
      RBA_SDK_ResetParam(-1);
  } catch (...) {
    // The result stands; a display that stays filled is the only loss.
  }
  if (owner) RecordInstance(owner);
  if (terminal) RBA_SDK_Disconnect();
}

char* EndCallAtPinPad(ztIngenicoFuncs::MyZtIngenicoFuncs& owner, const std::string& result) {
  ClearDisplayAndDisconnect(&owner);
  return HeapCopy(result);
}

}  // namespace zt

// The end of a whole call (on demand, custom command) at the PIN pad, after success and failure
// alike.
#pragma once

#include <string>

namespace ztIngenicoFuncs {
class MyZtIngenicoFuncs;
}

namespace zt {

// Clears the PIN pad's display and ends the link. A call that never reached a PIN pad has no
// display to clear and no link to end: only the request values it stored are dropped. `owner`,
// when given, is the call's instance, which the disconnect notification reaches; the library's
// worker, which runs this after the call has returned, has none.
void ClearDisplayAndDisconnect(ztIngenicoFuncs::MyZtIngenicoFuncs* owner);

// ClearDisplayAndDisconnect inside the call, then the host's copy of `result` (a new[] block;
// std::bad_alloc passes to the caller once the link has ended).
char* EndCallAtPinPad(ztIngenicoFuncs::MyZtIngenicoFuncs& owner, const std::string& result);

}  // namespace zt

// The end of a whole call (on demand, custom command), after success and failure alike.
#pragma once

#include <string>

namespace ztIngenicoFuncs {
class MyZtIngenicoFuncs;
}

namespace zt {

// Clears the PIN pad's display, ends the link and returns the host's copy of `result` (a new[]
// block; std::bad_alloc passes to the caller once the link has ended). A call that never reached
// a PIN pad has no display to clear and no link to end: only the request values it stored are
// dropped. `owner` is the call's instance, which the disconnect notification reaches.
char* EndCallAtPinPad(ztIngenicoFuncs::MyZtIngenicoFuncs& owner, const std::string& result);

}  // namespace zt

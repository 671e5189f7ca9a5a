// The built-in terminal library: our own implementation of the terminal library's operations
// (terminal_library.h), in place of the terminal maker's closed library. Behind them sit a
// parameter store per direction and a link to the PIN pad (TCP or serial) that speaks the
// protocol of docs/terminal-protocol.md.
//
// The same code is built a second time as the shared library zt-terminal-link, which exports
// these operations under their RBA_SDK_ names with C linkage (terminal-link/).
//
// Statuses are 0 for success and negative for failures: those of terminal_library.h and the
// layer's own below.
#pragma once

#include <cstdint>

#include "terminal_library/terminal_library.h"

namespace zt {

// Failures of the built-in layer.
enum LinkStatus : int32_t {
  kRbaNotInitialized = -1,
  kRbaNotConnected = -2,          // no link, or the link dropped
  kRbaConnectFailed = -3,         // the PIN pad could not be reached
  kRbaTimeout = -4,               // no acknowledgement or immediate answer in time
  kRbaBadParameter = -5,          // bad argument (null buffer, parameter number, port text ...)
  kRbaBufferTooSmall = -6,        // GetTagParam: the tag value does not fit
  kRbaParamNotFound = -7,         // GetParam of an absent parameter
  kRbaUnsupportedInterface = -8,  // interface code without a transport here (3, unknown codes)
  kRbaMalformed = -9,             // the peer refused the message as malformed
};

namespace link_library {

// The operations, as the built-in implementation of the terminal library. Beyond what
// terminal_library.h says of them:
// - Initialize may be called again on every transaction: a link that is still up stays up, so
//   the following Connect answers kRbaAlreadyConnected. Shutdown ends the link and forgets every
//   setting, callback, request value and answer.
// - Request values and EMV tags are kept per thread until that thread's next ProcessMessage,
//   which clears them. Parameter numbers run from 0 to 65535.
// - Answer values are those of the calling thread's current answer. GetParamLen gives
//   kRbaParamNotFound for an absent parameter. GetParam copies at most *length bytes (a longer
//   value is cut to the buffer), sets *length to the bytes copied and adds a NUL when there is
//   room; it never writes past *length bytes.
// - GetTagParamLen gives the length of the next tag value of `message`'s answer, kRbaNoMoreTags
//   when none is left. GetTagParam copies the next tag value, sets *length to its size and
//   returns its tag number; a value longer than *length gives kRbaBufferTooSmall and stays next.
//   Tags with an empty value are passed over.
const TerminalOperations& Operations();

// Whether the layer holds a link, up or dropped: without one no message can be sent and
// Disconnect has nothing to end.
bool HoldsLink();

}  // namespace link_library
}  // namespace zt

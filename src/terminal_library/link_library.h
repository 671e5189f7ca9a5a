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

// The operations, as the built-in implementation of the terminal library.
const TerminalOperations& Operations();

int32_t SetDefaultLogLevel(int32_t level);
int32_t SetModuleLogLevel(const char* module, int32_t level);
int32_t SetTraceOutputFormatOption(int32_t option);
int32_t SetLogCallBack(RbaLogCallback callback);
// Callable again on every transaction: a link that is still up stays up, so the following
// connect answers kRbaAlreadyConnected.
int32_t Initialize();
// Ends the link and forgets every setting, callback, request value and answer.
int32_t Shutdown();
int32_t SetCommTimeouts(RbaCommTimeouts timeouts);
int32_t SetMessageCallBack(RbaMessageCallback callback);
int32_t SetNotifyRbaConnected(RbaNotify notify);
int32_t SetNotifyRbaDisconnected(RbaNotify notify);
int32_t Connect(RbaCommSettings settings);
int32_t Disconnect();
// Whether the layer holds a link, up or dropped: without one no message can be sent and
// Disconnect has nothing to end.
bool HoldsLink();

// Request values (host to terminal).
// Request values are kept per thread until that thread's next ProcessMessage.
// Parameter numbers run from 0 to 65535; values are `length` bytes (binary-safe).
int32_t SetParam(int32_t param, const char* data, int32_t length);
int32_t AddParam(int32_t param, const char* data, int32_t length);
int32_t ResetParam(int32_t param);  // -1 clears all
// Builds the message from the stored request values and EMV tags, sends it, clears the request
// store. For a message the terminal answers at once, returns after the answer has arrived and
// its values are readable with GetParam.
int32_t ProcessMessage(int32_t message);

// Answer values (terminal to host) of the calling thread's current answer: inside the message
// callback the message being dispatched; on a thread that sent a message answered at once, that
// answer. GetParamLen gives kRbaParamNotFound for an absent parameter. GetParam copies at most
// *length bytes (a longer value is cut to the buffer), sets *length to the bytes copied and adds
// a NUL when there is room; it never writes past *length bytes.
int32_t GetParamLen(int32_t param);
int32_t GetParam(int32_t param, char* buffer, int32_t* length);

// EMV tags.
int32_t AddTagParam(int32_t message, int32_t tag, const char* data, int32_t length);
// Length of the next tag value of `message`'s answer; kRbaNoMoreTags when none is left.
int32_t GetTagParamLen(int32_t message);
// Copies the next tag value and sets *length to its size; returns its tag number (negative
// status on failure). A value longer than *length gives kRbaBufferTooSmall and stays next.
// Tags with an empty value are passed over.
int32_t GetTagParam(int32_t message, char* buffer, int32_t* length);

}  // namespace link_library
}  // namespace zt

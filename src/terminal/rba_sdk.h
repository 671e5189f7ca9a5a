// Our terminal layer: the operations the terminal commands are written against, in place of the
// terminal maker's closed library. Behind them sit a parameter store per direction and a link to
// the PIN pad (TCP or serial) that speaks the protocol of docs/terminal-protocol.md.
//
// Statuses are 0 for success and negative for failures (enum RbaStatus below).
#pragma once

#include <cstdint>

namespace zt {

// Statuses returned by the layer.
enum RbaStatus : int {
  kRbaOk = 0,
  kRbaNotInitialized = -1,
  kRbaNotConnected = -2,          // no link, or the link dropped
  kRbaConnectFailed = -3,         // the PIN pad could not be reached
  kRbaTimeout = -4,               // no acknowledgement or immediate answer in time
  kRbaBadParameter = -5,          // bad argument (null buffer, parameter number, port text ...)
  kRbaBufferTooSmall = -6,        // GetTagParam: the tag value does not fit
  kRbaParamNotFound = -7,         // GetParam of an absent parameter
  kRbaUnsupportedInterface = -8,  // interface code without a transport here (3, unknown codes)
  kRbaMalformed = -9,             // the peer refused the message as malformed
  kRbaAlreadyConnected = -104,
  kRbaNoMoreTags = -152,
};

// Connection record passed by value to RBA_SDK_Connect: 276 bytes, offsets fixed.
#pragma pack(push, 1)
struct RbaCommSettings {
  int32_t interfaceCode;  // 0: IP link, 1: serial link, 3: third kind
  char ipAddress[16];     // offset 4
  char ipPort[6];         // offset 20
  char reserved1[6];      // offset 26
  char serialPort[40];    // offset 32
  int32_t serialUnnamed;  // offset 72
  int32_t baudRate;       // offset 76
  int32_t dataBits;       // offset 80
  int32_t parity;         // offset 84
  int32_t stopBits;       // offset 88
  int32_t flowControl;    // offset 92
  char rest[180];         // offset 96
};
#pragma pack(pop)
static_assert(sizeof(RbaCommSettings) == 276, "connection record is 276 bytes");

enum RbaInterfaceCode : int32_t {
  kInterfaceIp = 0,
  kInterfaceSerial = 1,
  kInterfaceThird = 3,
};

struct RbaCommTimeouts {
  int32_t connectTimeout;
  int32_t receiveTimeout;
  int32_t sendTimeout;
};

using RbaMessageCallback = void (*)(int32_t messageNumber);
using RbaNotify = void (*)();
using RbaLogCallback = void (*)(const char* text);

int RBA_SDK_SetDefaultLogLevel(int level);
int RBA_SDK_SetModuleLogLevel(const char* module, int level);
int RBA_SDK_SetTraceOutputFormatOption(int option);
int RBA_SDK_SetLogCallBack(RbaLogCallback callback);
int RBA_SDK_Initialize();
int RBA_SDK_Shutdown();
int RBA_SDK_SetCommTimeouts(RbaCommTimeouts timeouts);
int RBA_SDK_SetMessageCallBack(RbaMessageCallback callback);
int RBA_SDK_SetNotifyRbaConnected(RbaNotify notify);
int RBA_SDK_SetNotifyRbaDisconnected(RbaNotify notify);
int RBA_SDK_Connect(RbaCommSettings settings);
int RBA_SDK_Disconnect();

// Request values (host to terminal).
// Request values are kept per thread until that thread's next RBA_SDK_ProcessMessage.
// Parameter numbers run from 0 to 65535; values are `length` bytes (binary-safe).
int RBA_SDK_SetParam(int32_t param, const char* data, int32_t length);
int RBA_SDK_AddParam(int32_t param, const char* data, int32_t length);
int RBA_SDK_ResetParam(int32_t param);  // -1 clears all
// Builds the message from the stored request values and EMV tags, sends it, clears the request
// store. For a message the terminal answers at once, returns after the answer has arrived and
// its values are readable with RBA_SDK_GetParam.
int RBA_SDK_ProcessMessage(int32_t message);

// Answer values (terminal to host) of the calling thread's current answer: inside the message
// callback the message being dispatched; on a thread that sent a message answered at once, that
// answer. GetParamLen gives kRbaParamNotFound for an absent parameter. GetParam copies at most
// *length bytes (a longer value is cut to the buffer), sets *length to the bytes copied and adds
// a NUL when there is room; it never writes past *length bytes.
int RBA_SDK_GetParamLen(int32_t param);
int RBA_SDK_GetParam(int32_t param, char* buffer, int32_t* length);

// EMV tags.
int RBA_SDK_AddTagParam(int32_t message, int32_t tag, const char* data, int32_t length);
// Length of the next tag value of `message`'s answer; kRbaNoMoreTags when none is left.
int RBA_SDK_GetTagParamLen(int32_t message);
// Copies the next tag value and sets *length to its size; returns its tag number (negative
// status on failure). A value longer than *length gives kRbaBufferTooSmall and stays next.
// Tags with an empty value are passed over.
int RBA_SDK_GetTagParam(int32_t message, char* buffer, int32_t* length);

}  // namespace zt

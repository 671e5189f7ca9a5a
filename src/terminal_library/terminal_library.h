// The terminal library: the operations the terminal commands drive the PIN pad with, one
// interface with two implementations behind it.
//
// - built in: our own layer over our link to the PIN pad (link_library.h); the default.
// - loaded: a shared library that exports the operations by name with C linkage, named by the
//   setting ZTINGENICO_TERMINAL_LIBRARY (loaded_library.h), for example the PIN pad maker's
//   library that the merchant installs with the pad's driver.
//
// The commands call the functions below, which go to the implementation chosen at the last
// initialisation. docs/terminal-library.md says what a loaded library must provide.
#pragma once

#include <cstdint>

// Calling convention of the operations and the callbacks: the C convention (the only one on
// x64, where the compiler ignores the keyword).
#if defined(_WIN32)
#define ZT_TERMINAL_CALL __cdecl
#else
#define ZT_TERMINAL_CALL
#endif

namespace zt {

// Statuses the operations give a meaning to. Any other negative status is a failure of the
// implementation's own (link_library.h lists those of the built-in one).
enum RbaStatus : int32_t {
  kRbaOk = 0,
  kRbaAlreadyConnected = -104,  // RBA_SDK_Connect: the link is up already
  kRbaNoMoreTags = -152,        // RBA_SDK_GetTagParamLen: no tag left
};

// Connection record passed by value to RBA_SDK_Connect: 276 bytes, offsets fixed, integers
// 32-bit little-endian, texts NUL-terminated.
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

// Time-outs passed by value to RBA_SDK_SetCommTimeouts: three 32-bit values.
struct RbaCommTimeouts {
  int32_t connectTimeout;
  int32_t receiveTimeout;
  int32_t sendTimeout;
};
static_assert(sizeof(RbaCommTimeouts) == 12, "time-out record is three 32-bit values");

// Callbacks: the message callback and the link notifications come on the library's own thread;
// the log callback on any of its threads.
using RbaMessageCallback = void(ZT_TERMINAL_CALL*)(int32_t messageNumber);
using RbaNotify = void(ZT_TERMINAL_CALL*)();
using RbaLogCallback = void(ZT_TERMINAL_CALL*)(const char* text);

// The operations, each once: X(name, parameters, arguments); every operation returns an int32_t
// status. The implementation table, the calls below, the binding of a loaded library and the
// names zt-terminal-link exports are all made from this list.
//   SetParam, AddParam, ResetParam (-1 clears all): request values for the next message (host
//     to terminal), `length` bytes each, binary-safe.
//   ProcessMessage: builds the message from the stored values and sends it; for a message the
//     terminal answers at once, the answer's values are readable on return.
//   GetParamLen, GetParam: answer values (terminal to host). Inside the message callback those
//     of the message being delivered; after ProcessMessage of a message answered at once, that
//     answer.
//   AddTagParam, GetTagParamLen, GetTagParam: EMV tags of a request and of an answer.
#define ZT_TERMINAL_OPERATIONS(X)                                                               \
  X(RBA_SDK_SetDefaultLogLevel, (int32_t level), (level))                                       \
  X(RBA_SDK_SetModuleLogLevel, (const char* module, int32_t level), (module, level))            \
  X(RBA_SDK_SetTraceOutputFormatOption, (int32_t option), (option))                             \
  X(RBA_SDK_SetLogCallBack, (RbaLogCallback callback), (callback))                              \
  X(RBA_SDK_Initialize, (), ())                                                                 \
  X(RBA_SDK_Shutdown, (), ())                                                                   \
  X(RBA_SDK_SetCommTimeouts, (RbaCommTimeouts timeouts), (timeouts))                            \
  X(RBA_SDK_SetMessageCallBack, (RbaMessageCallback callback), (callback))                      \
  X(RBA_SDK_SetNotifyRbaConnected, (RbaNotify notify), (notify))                                \
  X(RBA_SDK_SetNotifyRbaDisconnected, (RbaNotify notify), (notify))                             \
  X(RBA_SDK_Connect, (RbaCommSettings settings), (settings))                                    \
  X(RBA_SDK_Disconnect, (), ())                                                                 \
  X(RBA_SDK_SetParam, (int32_t param, const char* data, int32_t length), (param, data, length)) \
  X(RBA_SDK_AddParam, (int32_t param, const char* data, int32_t length), (param, data, length)) \
  X(RBA_SDK_ResetParam, (int32_t param), (param))                                               \
  X(RBA_SDK_ProcessMessage, (int32_t message), (message))                                       \
  X(RBA_SDK_GetParamLen, (int32_t param), (param))                                              \
  X(RBA_SDK_GetParam, (int32_t param, char* buffer, int32_t* length), (param, buffer, length))  \
  X(RBA_SDK_AddTagParam, (int32_t message, int32_t tag, const char* data, int32_t length),      \
    (message, tag, data, length))                                                               \
  X(RBA_SDK_GetTagParamLen, (int32_t message), (message))                                       \
  X(RBA_SDK_GetTagParam, (int32_t message, char* buffer, int32_t* length),                      \
    (message, buffer, length))

// One implementation: every operation under the name the library exports it by.
struct TerminalOperations {
#define ZT_TERMINAL_OPERATION_MEMBER(name, parameters, arguments) \
  int32_t(ZT_TERMINAL_CALL* name) parameters;
  ZT_TERMINAL_OPERATIONS(ZT_TERMINAL_OPERATION_MEMBER)
#undef ZT_TERMINAL_OPERATION_MEMBER
};

// Choosing the implementation -------------------------------------------------------------------
// Called first by every initialisation. ZTINGENICO_TERMINAL_LIBRARY unset or empty chooses the
// built-in layer; otherwise the library it names (a path, or a file name for the platform's
// search) is opened the first time it is named and every operation is bound by its name. A
// library that cannot be opened or lacks an operation is refused: one trace line names the
// library and the reason, no implementation stays in use, and the result is -1. A change of
// choice shuts down the implementation used so far. 0 when the chosen one is in use.
int ChooseTerminalLibrary();

// One exchange at a time ------------------------------------------------------------------------
// Held by a command from storing its request values through reading the answer the terminal
// gives at once, and by the connect notification, which does the same from the library's own
// thread. An implementation that keeps one request store and one answer for every thread then
// still gives each its own values and its own answer. Never held while connecting or
// disconnecting (disconnecting waits for the library's thread).
class TerminalExchange {
 public:
  TerminalExchange();
  ~TerminalExchange();
  TerminalExchange(const TerminalExchange&) = delete;
  TerminalExchange& operator=(const TerminalExchange&) = delete;
};

// False only when the built-in layer is in use and holds no link (a call that never connected):
// then every message fails without reaching a PIN pad and a disconnect has nothing to end. A
// loaded library keeps its state to itself, so with one this is always true.
bool TerminalMayBeConnected();

// The operations, going to the implementation in use -------------------------------------------
#define ZT_TERMINAL_OPERATION_CALL(name, parameters, arguments) int32_t name parameters;
ZT_TERMINAL_OPERATIONS(ZT_TERMINAL_OPERATION_CALL)
#undef ZT_TERMINAL_OPERATION_CALL

}  // namespace zt

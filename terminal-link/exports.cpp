// zt-terminal-link's exported names: the built-in terminal library's operations under the names
// a terminal library exports them by, with C linkage and the C calling convention.
#include <cstdint>

#include "terminal_library/link_library.h"

#if defined(_WIN32)
#define ZT_TERMINAL_EXPORT __declspec(dllexport)
#else
#define ZT_TERMINAL_EXPORT __attribute__((visibility("default")))
#endif

namespace link = zt::link_library;
using zt::RbaCommSettings;
using zt::RbaCommTimeouts;
using zt::RbaLogCallback;
using zt::RbaMessageCallback;
using zt::RbaNotify;

extern "C" {

ZT_TERMINAL_EXPORT int32_t ZT_TERMINAL_CALL RBA_SDK_SetDefaultLogLevel(int32_t level) {
  return link::SetDefaultLogLevel(level);
}

ZT_TERMINAL_EXPORT int32_t ZT_TERMINAL_CALL RBA_SDK_SetModuleLogLevel(const char* module,
                                                                      int32_t level) {
  return link::SetModuleLogLevel(module, level);
}

ZT_TERMINAL_EXPORT int32_t ZT_TERMINAL_CALL RBA_SDK_SetTraceOutputFormatOption(int32_t option) {
  return link::SetTraceOutputFormatOption(option);
}

ZT_TERMINAL_EXPORT int32_t ZT_TERMINAL_CALL RBA_SDK_SetLogCallBack(RbaLogCallback callback) {
  return link::SetLogCallBack(callback);
}

ZT_TERMINAL_EXPORT int32_t ZT_TERMINAL_CALL RBA_SDK_Initialize() { return link::Initialize(); }

ZT_TERMINAL_EXPORT int32_t ZT_TERMINAL_CALL RBA_SDK_Shutdown() { return link::Shutdown(); }

ZT_TERMINAL_EXPORT int32_t ZT_TERMINAL_CALL RBA_SDK_SetCommTimeouts(RbaCommTimeouts timeouts) {
  return link::SetCommTimeouts(timeouts);
}

ZT_TERMINAL_EXPORT int32_t ZT_TERMINAL_CALL
RBA_SDK_SetMessageCallBack(RbaMessageCallback callback) {
  return link::SetMessageCallBack(callback);
}

ZT_TERMINAL_EXPORT int32_t ZT_TERMINAL_CALL RBA_SDK_SetNotifyRbaConnected(RbaNotify notify) {
  return link::SetNotifyRbaConnected(notify);
}

ZT_TERMINAL_EXPORT int32_t ZT_TERMINAL_CALL RBA_SDK_SetNotifyRbaDisconnected(RbaNotify notify) {
  return link::SetNotifyRbaDisconnected(notify);
}

ZT_TERMINAL_EXPORT int32_t ZT_TERMINAL_CALL RBA_SDK_Connect(RbaCommSettings settings) {
  return link::Connect(settings);
}

ZT_TERMINAL_EXPORT int32_t ZT_TERMINAL_CALL RBA_SDK_Disconnect() { return link::Disconnect(); }

ZT_TERMINAL_EXPORT int32_t ZT_TERMINAL_CALL RBA_SDK_SetParam(int32_t param, const char* data,
                                                             int32_t length) {
  return link::SetParam(param, data, length);
}

ZT_TERMINAL_EXPORT int32_t ZT_TERMINAL_CALL RBA_SDK_AddParam(int32_t param, const char* data,
                                                             int32_t length) {
  return link::AddParam(param, data, length);
}

ZT_TERMINAL_EXPORT int32_t ZT_TERMINAL_CALL RBA_SDK_ResetParam(int32_t param) {
  return link::ResetParam(param);
}

ZT_TERMINAL_EXPORT int32_t ZT_TERMINAL_CALL RBA_SDK_ProcessMessage(int32_t message) {
  return link::ProcessMessage(message);
}

ZT_TERMINAL_EXPORT int32_t ZT_TERMINAL_CALL RBA_SDK_GetParamLen(int32_t param) {
  return link::GetParamLen(param);
}

ZT_TERMINAL_EXPORT int32_t ZT_TERMINAL_CALL RBA_SDK_GetParam(int32_t param, char* buffer,
                                                             int32_t* length) {
  return link::GetParam(param, buffer, length);
}

ZT_TERMINAL_EXPORT int32_t ZT_TERMINAL_CALL RBA_SDK_AddTagParam(int32_t message, int32_t tag,
                                                                const char* data,
                                                                int32_t length) {
  return link::AddTagParam(message, tag, data, length);
}

ZT_TERMINAL_EXPORT int32_t ZT_TERMINAL_CALL RBA_SDK_GetTagParamLen(int32_t message) {
  return link::GetTagParamLen(message);
}

ZT_TERMINAL_EXPORT int32_t ZT_TERMINAL_CALL RBA_SDK_GetTagParam(int32_t message, char* buffer,
                                                                int32_t* length) {
  return link::GetTagParam(message, buffer, length);
}

}  // extern "C"

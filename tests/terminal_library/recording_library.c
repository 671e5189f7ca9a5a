/* A terminal library for the tests of the loaded path, written in C as a maker's library would
 * be: it exports the operations by name with C linkage, does no terminal work, and records each
 * call with its arguments as one line, which a test reads with ZtRecorded. ZtAnswer makes one
 * operation return a chosen status; ZtRecordedConnection gives the last connection record as
 * received, byte for byte. Built twice: whole, and without RBA_SDK_GetTagParam
 * (ZT_LEAVE_OUT_GET_TAG_PARAM) for the refusal of a library that lacks a name. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "library_exports.h"

/* The connection record and the time-outs, as the library receives them by value. */
#pragma pack(push, 1)
typedef struct {
  /* Packed to exactly 276 bytes, so the record passes by value with the layout the caller sends,
     and ZtRecordedConnection copies out exactly these bytes. */
  unsigned char bytes[276];
} ConnectionRecord;
#pragma pack(pop)
/* Passed by value to RBA_SDK_SetCommTimeouts as three 32-bit fields, in the order connect,
   receive, send. */
typedef struct {
  int32_t connect, receive, send;
} Timeouts;

typedef void(CALL* MessageCallback)(int32_t);
typedef void(CALL* Notify)(void);
typedef void(CALL* LogCallback)(const char*);

/* Each call appends one line here until ZtForget empties it; as a static it starts empty at load. */
static char recorded[8192];
static ConnectionRecord lastConnection;
/* Empty at load, so Answer returns 0 for every operation until ZtAnswer names one. */
static char answeredName[64];
static int32_t answeredStatus;

/* Appends after the text already held. vsnprintf cuts a line that does not fit, and the newline is
   added only while one byte is left beside the terminator. Once the buffer is full, later lines
   are dropped and earlier ones are kept. */
static void Record(const char* format, ...) {
  size_t used = strlen(recorded);
  va_list args;
  va_start(args, format);
  vsnprintf(recorded + used, sizeof recorded - used, format, args);
  va_end(args);
  used = strlen(recorded);
  if (used + 1 < sizeof recorded) strcat(recorded, "\n");
}

/* Only one operation at a time gets a chosen status, matched by its exact exported name:
   ZtAnswer("RBA_SDK_Connect", -5) makes only RBA_SDK_Connect return -5. */
static int32_t Answer(const char* name) {
  return strcmp(name, answeredName) == 0 ? answeredStatus : 0;
}

/* Test side. */
EXPORT const char* ZtRecorded(void) { return recorded; }
/* Clears the record, the chosen answer and the stored connection record, so each test starts with
   none. */
EXPORT void ZtForget(void) {
  recorded[0] = '\0';
  answeredName[0] = '\0';
  memset(&lastConnection, 0, sizeof lastConnection);
}
EXPORT void ZtAnswer(const char* name, int32_t status) {
  /* Names longer than 63 characters are cut, and a cut name then matches no operation. */
  snprintf(answeredName, sizeof answeredName, "%s", name);
  answeredStatus = status;
}
EXPORT void ZtRecordedConnection(unsigned char* out) {
  /* `out` must have room for all 276 bytes. */
  memcpy(out, lastConnection.bytes, sizeof lastConnection.bytes);
}

/* The operations. */
EXPORT int32_t CALL RBA_SDK_SetDefaultLogLevel(int32_t level) {
  Record("RBA_SDK_SetDefaultLogLevel %d", level);
  return Answer("RBA_SDK_SetDefaultLogLevel");
}
EXPORT int32_t CALL RBA_SDK_SetModuleLogLevel(const char* module, int32_t level) {
  Record("RBA_SDK_SetModuleLogLevel %s %d", module, level);
  return Answer("RBA_SDK_SetModuleLogLevel");
}
EXPORT int32_t CALL RBA_SDK_SetTraceOutputFormatOption(int32_t option) {
  Record("RBA_SDK_SetTraceOutputFormatOption %d", option);
  return Answer("RBA_SDK_SetTraceOutputFormatOption");
}
EXPORT int32_t CALL RBA_SDK_SetLogCallBack(LogCallback callback) {
  /* The line records only whether a function was given, never its address, so it reads the same
     from run to run. */
  Record("RBA_SDK_SetLogCallBack %s", callback ? "function" : "none");
  return Answer("RBA_SDK_SetLogCallBack");
}
EXPORT int32_t CALL RBA_SDK_Initialize(void) {
  Record("RBA_SDK_Initialize");
  return Answer("RBA_SDK_Initialize");
}
EXPORT int32_t CALL RBA_SDK_Shutdown(void) {
  Record("RBA_SDK_Shutdown");
  return Answer("RBA_SDK_Shutdown");
}
EXPORT int32_t CALL RBA_SDK_SetCommTimeouts(Timeouts timeouts) {
  Record("RBA_SDK_SetCommTimeouts %d %d %d", timeouts.connect, timeouts.receive, timeouts.send);
  return Answer("RBA_SDK_SetCommTimeouts");
}
EXPORT int32_t CALL RBA_SDK_SetMessageCallBack(MessageCallback callback) {
  Record("RBA_SDK_SetMessageCallBack %s", callback ? "function" : "none");
  return Answer("RBA_SDK_SetMessageCallBack");
}
EXPORT int32_t CALL RBA_SDK_SetNotifyRbaConnected(Notify notify) {
  Record("RBA_SDK_SetNotifyRbaConnected %s", notify ? "function" : "none");
  return Answer("RBA_SDK_SetNotifyRbaConnected");
}
EXPORT int32_t CALL RBA_SDK_SetNotifyRbaDisconnected(Notify notify) {
  Record("RBA_SDK_SetNotifyRbaDisconnected %s", notify ? "function" : "none");
  return Answer("RBA_SDK_SetNotifyRbaDisconnected");
}
EXPORT int32_t CALL RBA_SDK_Connect(ConnectionRecord settings) {
  /* Kept whole for ZtRecordedConnection, because the recorded line holds only the operation's
     name. */
  lastConnection = settings;
  Record("RBA_SDK_Connect");
  return Answer("RBA_SDK_Connect");
}
EXPORT int32_t CALL RBA_SDK_Disconnect(void) {
  Record("RBA_SDK_Disconnect");
  return Answer("RBA_SDK_Disconnect");
}
EXPORT int32_t CALL RBA_SDK_SetParam(int32_t param, const char* data, int32_t length) {
  /* The data is printed up to its given length, not up to a NUL, so data without a terminator is
     recorded as passed. */
  Record("RBA_SDK_SetParam %d %.*s", param, (int)length, data);
  return Answer("RBA_SDK_SetParam");
}
EXPORT int32_t CALL RBA_SDK_AddParam(int32_t param, const char* data, int32_t length) {
  Record("RBA_SDK_AddParam %d %.*s", param, (int)length, data);
  return Answer("RBA_SDK_AddParam");
}
EXPORT int32_t CALL RBA_SDK_ResetParam(int32_t param) {
  Record("RBA_SDK_ResetParam %d", param);
  return Answer("RBA_SDK_ResetParam");
}
EXPORT int32_t CALL RBA_SDK_ProcessMessage(int32_t message) {
  Record("RBA_SDK_ProcessMessage %d", message);
  return Answer("RBA_SDK_ProcessMessage");
}
EXPORT int32_t CALL RBA_SDK_GetParamLen(int32_t param) {
  Record("RBA_SDK_GetParamLen %d", param);
  /* The chosen status doubles as the length, so this returns 0 unless ZtAnswer names this
     operation. */
  return Answer("RBA_SDK_GetParamLen");
}
EXPORT int32_t CALL RBA_SDK_GetParam(int32_t param, char* buffer, int32_t* length) {
  /* *length is read, so the caller must pass a valid pointer. The buffer is never written, and
     *length is left as it was. */
  Record("RBA_SDK_GetParam %d %d", param, *length);
  (void)buffer;
  return Answer("RBA_SDK_GetParam");
}
EXPORT int32_t CALL RBA_SDK_AddTagParam(int32_t message, int32_t tag, const char* data,
                                        int32_t length) {
  /* The tag is printed in hexadecimal and the message number in decimal. */
  Record("RBA_SDK_AddTagParam %d %x %.*s", message, (unsigned)tag, (int)length, data);
  return Answer("RBA_SDK_AddTagParam");
}
EXPORT int32_t CALL RBA_SDK_GetTagParamLen(int32_t message) {
  Record("RBA_SDK_GetTagParamLen %d", message);
  return Answer("RBA_SDK_GetTagParamLen");
}
#ifndef ZT_LEAVE_OUT_GET_TAG_PARAM
/* Absent from the build with ZT_LEAVE_OUT_GET_TAG_PARAM, so that build exports no function by this
   name. */
EXPORT int32_t CALL RBA_SDK_GetTagParam(int32_t message, char* buffer, int32_t* length) {
  Record("RBA_SDK_GetTagParam %d %d", message, *length);
  (void)buffer;
  return Answer("RBA_SDK_GetTagParam");
}
#endif

// A terminal library that keeps one request store and one current answer for all threads, as a
// maker's library may, and calls the connected notification from a thread of its own as soon as
// a connect has succeeded. It answers message 29 at once from the variables a test sets with
// ZtSetVariable; every other message is accepted and left unanswered. The tests use it to check
// that a command's exchange and the connect notification's never take each other's answer.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "library_exports.h"

namespace {

using Notify = void(CALL*)();
struct Timeouts {
  int32_t connect, receive, send;
};
struct Record {
  unsigned char bytes[276];
};

constexpr int32_t kGetVariable = 29;
constexpr int32_t kVariableId = 207;
constexpr int32_t kStatus = 208;
constexpr int32_t kAnsweredId = 209;
constexpr int32_t kVariableData = 210;

// Keeps the maps whole; the values themselves are shared by every thread, as described above.
std::mutex mutex;
std::map<int32_t, std::string> request;
std::map<int32_t, std::string> answer;
std::map<std::string, std::string> variables;
Notify notifyConnected = nullptr;

// The library's own thread, started by a connect. Never destroyed: a test that fails half-way
// must not end the process at exit with a thread still joinable.
std::thread& Notifier() {
  static std::thread* notifier = new std::thread;
  return *notifier;
}

void EndNotifier() {
  if (Notifier().joinable()) Notifier().join();
}

}  // namespace

extern "C" {

EXPORT void ZtSetVariable(const char* id, const char* value) {
  std::lock_guard<std::mutex> lock(mutex);
  variables[id] = value;
}

EXPORT int32_t CALL RBA_SDK_SetDefaultLogLevel(int32_t) { return 0; }
EXPORT int32_t CALL RBA_SDK_SetModuleLogLevel(const char*, int32_t) { return 0; }
EXPORT int32_t CALL RBA_SDK_SetTraceOutputFormatOption(int32_t) { return 0; }
EXPORT int32_t CALL RBA_SDK_SetLogCallBack(void(CALL*)(const char*)) { return 0; }
EXPORT int32_t CALL RBA_SDK_Initialize() { return 0; }
EXPORT int32_t CALL RBA_SDK_Shutdown() {
  EndNotifier();
  return 0;
}
EXPORT int32_t CALL RBA_SDK_SetCommTimeouts(Timeouts) { return 0; }
EXPORT int32_t CALL RBA_SDK_SetMessageCallBack(void(CALL*)(int32_t)) { return 0; }
EXPORT int32_t CALL RBA_SDK_SetNotifyRbaConnected(Notify notify) {
  std::lock_guard<std::mutex> lock(mutex);
  notifyConnected = notify;
  return 0;
}
EXPORT int32_t CALL RBA_SDK_SetNotifyRbaDisconnected(Notify) { return 0; }

EXPORT int32_t CALL RBA_SDK_Connect(Record) {
  EndNotifier();
  Notify notify;
  {
    std::lock_guard<std::mutex> lock(mutex);
    notify = notifyConnected;
  }
  if (notify) Notifier() = std::thread(notify);
  return 0;
}

EXPORT int32_t CALL RBA_SDK_Disconnect() {
  EndNotifier();
  return 0;
}

EXPORT int32_t CALL RBA_SDK_SetParam(int32_t param, const char* data, int32_t length) {
  std::lock_guard<std::mutex> lock(mutex);
  request[param] = std::string(data, static_cast<std::size_t>(length));
  return 0;
}

EXPORT int32_t CALL RBA_SDK_AddParam(int32_t param, const char* data, int32_t length) {
  return RBA_SDK_SetParam(param, data, length);
}

EXPORT int32_t CALL RBA_SDK_ResetParam(int32_t param) {
  std::lock_guard<std::mutex> lock(mutex);
  if (param == -1)
    request.clear();
  else
    request.erase(param);
  return 0;
}

EXPORT int32_t CALL RBA_SDK_ProcessMessage(int32_t message) {
  // Sending and answering take a moment each, during which another thread may store values,
  // send, or receive its own answer.
  const auto moment = std::chrono::microseconds(300);
  std::this_thread::sleep_for(moment);
  std::string id;
  {
    std::lock_guard<std::mutex> lock(mutex);
    id = request[kVariableId];
    request.clear();
  }
  if (message != kGetVariable) return 0;
  std::this_thread::sleep_for(moment);
  {
    std::lock_guard<std::mutex> lock(mutex);
    answer = {{kStatus, "2"}, {kAnsweredId, id}, {kVariableData, variables[id]}};
  }
  std::this_thread::sleep_for(moment);
  return 0;
}

EXPORT int32_t CALL RBA_SDK_GetParamLen(int32_t param) {
  std::lock_guard<std::mutex> lock(mutex);
  const auto it = answer.find(param);
  return it == answer.end() ? -1 : static_cast<int32_t>(it->second.size());
}

EXPORT int32_t CALL RBA_SDK_GetParam(int32_t param, char* buffer, int32_t* length) {
  std::lock_guard<std::mutex> lock(mutex);
  const auto it = answer.find(param);
  if (it == answer.end() || *length < 0) return -1;
  const std::size_t n = std::min(it->second.size(), static_cast<std::size_t>(*length));
  std::memcpy(buffer, it->second.data(), n);
  *length = static_cast<int32_t>(n);
  return 0;
}

EXPORT int32_t CALL RBA_SDK_AddTagParam(int32_t, int32_t, const char*, int32_t) { return 0; }
EXPORT int32_t CALL RBA_SDK_GetTagParamLen(int32_t) { return -152; }
EXPORT int32_t CALL RBA_SDK_GetTagParam(int32_t, char*, int32_t*) { return -152; }

}  // extern "C"

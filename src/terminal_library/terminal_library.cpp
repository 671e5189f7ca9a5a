// The choice of the terminal library and the operations that go to it.
#include "terminal_library/terminal_library.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "output/trace_log.h"
#include "platform/platform.h"
#include "record/call_gate.h"
#include "terminal_library/link_library.h"
#include "terminal_library/loaded_library.h"

namespace zt {
namespace {

constexpr char kLibrarySetting[] = "ZTINGENICO_TERMINAL_LIBRARY";

struct Choice {
  std::mutex mutex;  // one choice at a time
  // Libraries opened so far, by the setting's value. They stay loaded for the life of the
  // process: their threads may still be calling back when another one is chosen.
  std::map<std::string, const TerminalOperations*> loaded;
};

// Never destroyed, like the libraries it holds.
Choice& TheChoice() {
  static Choice* choice = new Choice;
  return *choice;
}

// The implementation in use; nullptr until the first choice: the built-in one.
std::atomic<const TerminalOperations*> inUse{nullptr};
// The implementation in use has been initialised and not shut down since.
std::atomic<bool> inUseInitialised{false};

// For the answer readers: the message callback reads on the library's thread while an earlier
// call's closing steps run (record/call_gate.h).
const TerminalOperations& AnswerOps() {
  const TerminalOperations* operations = inUse.load();
  return operations ? *operations : link_library::Operations();
}

std::recursive_mutex& ExchangeMutex() {
  static std::recursive_mutex* mutex = new std::recursive_mutex;
  return *mutex;
}
// The thread holding the exchange, and how deep (changed only by that thread, under the lock).
std::atomic<std::thread::id> exchangeOwner{};
int exchangeDepth = 0;

// Set while this thread runs one of our callbacks for the terminal library. That thread belongs
// to the library (the connect notification sends a message from it, possibly late) and never
// waits for closing steps: a closing step's disconnect waits for that thread.
thread_local bool inTerminalCallback = false;
std::atomic<RbaMessageCallback> messageCallback{nullptr};
std::atomic<RbaNotify> connectedNotify{nullptr};
std::atomic<RbaNotify> disconnectedNotify{nullptr};

struct CallbackScope {
  CallbackScope() { inTerminalCallback = true; }
  ~CallbackScope() { inTerminalCallback = false; }
};
void ZT_TERMINAL_CALL MessageRelay(int32_t messageNumber) {
  const CallbackScope scope;
  if (const RbaMessageCallback callback = messageCallback.load()) callback(messageNumber);
}
void ZT_TERMINAL_CALL ConnectedRelay() {
  const CallbackScope scope;
  if (const RbaNotify notify = connectedNotify.load()) notify();
}
void ZT_TERMINAL_CALL DisconnectedRelay() {
  const CallbackScope scope;
  if (const RbaNotify notify = disconnectedNotify.load()) notify();
}

// What drives the PIN pad waits first for an earlier call's closing steps. A thread holding the
// exchange waited when it took it and must not wait again: a worker that needs the exchange
// would never get it.
void AwaitPinPad() {
  if (inTerminalCallback || exchangeOwner.load() == std::this_thread::get_id()) return;
  AwaitClosingSteps();
}

const TerminalOperations& Ops() {
  AwaitPinPad();
  return AnswerOps();
}

}  // namespace

int ChooseTerminalLibrary() {
  Choice& c = TheChoice();
  std::lock_guard<std::mutex> lock(c.mutex);
  const std::string name = platform::Setting(kLibrarySetting, "");
  const TerminalOperations* chosen = nullptr;
  std::string failure;
  if (name.empty()) {
    chosen = &link_library::Operations();
  } else if (const auto it = c.loaded.find(name); it != c.loaded.end()) {
    chosen = it->second;
  } else {
    TerminalOperations operations;
    if (LoadTerminalLibrary(name, &operations, &failure)) {
      chosen = new TerminalOperations(operations);
      c.loaded.emplace(name, chosen);
      WriteTrace("TERMINAL LIBRARY: " + name + " LOADED");
    }
  }
  const TerminalOperations* current = &Ops();
  if (chosen != current) {
    // A refused choice leaves nothing running either: no command of this call may reach a PIN
    // pad through an implementation the deployment did not choose.
    if (inUseInitialised.exchange(false)) current->RBA_SDK_Shutdown();
    inUse.store(chosen ? chosen : &link_library::Operations());
  }
  if (!chosen) {
    WriteTrace("TERMINAL LIBRARY: " + name + " " + failure);
    return -1;
  }
  return 0;
}

bool TerminalMayBeConnected() {
  return &AnswerOps() != &link_library::Operations() || link_library::HoldsLink();
}

TerminalExchange::TerminalExchange() {
  AwaitPinPad();
  ExchangeMutex().lock();
  if (exchangeDepth++ == 0) exchangeOwner.store(std::this_thread::get_id());
}

TerminalExchange::~TerminalExchange() {
  if (--exchangeDepth == 0) exchangeOwner.store(std::thread::id());
  ExchangeMutex().unlock();
}

int32_t RBA_SDK_SetDefaultLogLevel(int32_t level) {
  return Ops().RBA_SDK_SetDefaultLogLevel(level);
}

int32_t RBA_SDK_SetModuleLogLevel(const char* module, int32_t level) {
  return Ops().RBA_SDK_SetModuleLogLevel(module, level);
}

int32_t RBA_SDK_SetTraceOutputFormatOption(int32_t option) {
  return Ops().RBA_SDK_SetTraceOutputFormatOption(option);
}

int32_t RBA_SDK_SetLogCallBack(RbaLogCallback callback) {
  return Ops().RBA_SDK_SetLogCallBack(callback);
}

int32_t RBA_SDK_Initialize() {
  const int32_t status = Ops().RBA_SDK_Initialize();
  if (status == kRbaOk) inUseInitialised = true;
  return status;
}

int32_t RBA_SDK_Shutdown() {
  inUseInitialised = false;
  return Ops().RBA_SDK_Shutdown();
}

int32_t RBA_SDK_SetCommTimeouts(RbaCommTimeouts timeouts) {
  return Ops().RBA_SDK_SetCommTimeouts(timeouts);
}

// The library gets relays that mark its thread while our callbacks run (see AwaitPinPad).
int32_t RBA_SDK_SetMessageCallBack(RbaMessageCallback callback) {
  messageCallback = callback;
  return Ops().RBA_SDK_SetMessageCallBack(callback ? MessageRelay : nullptr);
}

int32_t RBA_SDK_SetNotifyRbaConnected(RbaNotify notify) {
  connectedNotify = notify;
  return Ops().RBA_SDK_SetNotifyRbaConnected(notify ? ConnectedRelay : nullptr);
}

int32_t RBA_SDK_SetNotifyRbaDisconnected(RbaNotify notify) {
  disconnectedNotify = notify;
  return Ops().RBA_SDK_SetNotifyRbaDisconnected(notify ? DisconnectedRelay : nullptr);
}

int32_t RBA_SDK_Connect(RbaCommSettings settings) { return Ops().RBA_SDK_Connect(settings); }

int32_t RBA_SDK_Disconnect() { return Ops().RBA_SDK_Disconnect(); }

int32_t RBA_SDK_SetParam(int32_t param, const char* data, int32_t length) {
  return Ops().RBA_SDK_SetParam(param, data, length);
}

int32_t RBA_SDK_AddParam(int32_t param, const char* data, int32_t length) {
  return Ops().RBA_SDK_AddParam(param, data, length);
}

int32_t RBA_SDK_ResetParam(int32_t param) { return Ops().RBA_SDK_ResetParam(param); }

int32_t RBA_SDK_ProcessMessage(int32_t message) { return Ops().RBA_SDK_ProcessMessage(message); }

int32_t RBA_SDK_GetParamLen(int32_t param) { return AnswerOps().RBA_SDK_GetParamLen(param); }

int32_t RBA_SDK_GetParam(int32_t param, char* buffer, int32_t* length) {
  return AnswerOps().RBA_SDK_GetParam(param, buffer, length);
}

int32_t RBA_SDK_AddTagParam(int32_t message, int32_t tag, const char* data, int32_t length) {
  return Ops().RBA_SDK_AddTagParam(message, tag, data, length);
}

int32_t RBA_SDK_GetTagParamLen(int32_t message) { return AnswerOps().RBA_SDK_GetTagParamLen(message); }

int32_t RBA_SDK_GetTagParam(int32_t message, char* buffer, int32_t* length) {
  return AnswerOps().RBA_SDK_GetTagParam(message, buffer, length);
}

}  // namespace zt

// The operations of the terminal layer over one process-wide link.
//
// Request values are kept per thread: the connect notification sends a message from the
// dispatcher thread while the host's thread may be filling in its own, and neither may pick up
// the other's values. The "current answer" is per thread as well: inside the message callback
// it is the message being dispatched; on a thread that sent a message answered at once it is
// that answer, readable after RBA_SDK_ProcessMessage returns.
#include "terminal/rba_sdk.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "terminal/link.h"
#include "terminal/message_catalogue.h"
#include "terminal/param_store.h"

namespace zt {
namespace {

struct LayerState {
  // Guards the fields below; never held while joining a thread or calling out.
  std::mutex mutex;
  bool initialized = false;
  std::shared_ptr<Link> link;
  // Links stopped on their own dispatcher thread, joined later from another thread.
  std::vector<std::shared_ptr<Link>> retired;
  RbaCommTimeouts timeouts{};
  int defaultLogLevel = 0;
  std::map<std::string, int> moduleLogLevels;
  int traceFormat = 0;
  // One connect at a time.
  std::mutex connectMutex;
};

// Never destroyed: a link thread may still run while the process exits.
LayerState& State() {
  static LayerState* state = new LayerState;
  return *state;
}

std::atomic<RbaMessageCallback> messageCallback{nullptr};
std::atomic<RbaNotify> notifyConnected{nullptr};
std::atomic<RbaNotify> notifyDisconnected{nullptr};
std::atomic<RbaLogCallback> logCallback{nullptr};

thread_local RequestStore requestStore;
thread_local AnswerStore* currentAnswer = nullptr;
thread_local std::unique_ptr<AnswerStore> immediateAnswer;

void LayerLog(const std::string& text) {
  if (RbaLogCallback sink = logCallback.load()) sink(text.c_str());
}

class LayerHandler : public LinkHandler {
 public:
  void OnConnected() override {
    if (RbaNotify notify = notifyConnected.load()) notify();
  }
  void OnMessage(wire::Message message) override {
    AnswerStore answer(std::move(message));
    AnswerStore* previous = currentAnswer;
    currentAnswer = &answer;
    if (RbaMessageCallback callback = messageCallback.load()) callback(answer.Number());
    currentAnswer = previous;
  }
  void OnDisconnected() override {
    if (RbaNotify notify = notifyDisconnected.load()) notify();
  }
  void Log(const std::string& text) override { LayerLog(text); }
};

LinkHandler& Handler() {
  static LinkHandler* handler = new LayerHandler;
  return *handler;
}

// Stops a link taken out of the state. A link stopped on its own dispatcher thread (a callback
// that disconnects) is kept until another thread can join it.
void Retire(std::shared_ptr<Link> link) {
  link->Stop();
  if (link->OnOwnThread()) {
    LayerState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.retired.push_back(std::move(link));
  }
}

void JoinRetired() {
  LayerState& s = State();
  std::vector<std::shared_ptr<Link>> joinable;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto it = s.retired.begin(); it != s.retired.end();) {
      if ((*it)->OnOwnThread()) {
        ++it;
      } else {
        joinable.push_back(std::move(*it));
        it = s.retired.erase(it);
      }
    }
  }
  for (const std::shared_ptr<Link>& link : joinable) link->Join();
}

std::shared_ptr<Link> CurrentLink(int* status) {
  LayerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.initialized) {
    *status = kRbaNotInitialized;
    return nullptr;
  }
  if (!s.link || !s.link->Up()) {
    *status = kRbaNotConnected;
    return nullptr;
  }
  return s.link;
}

}  // namespace

int RBA_SDK_SetDefaultLogLevel(int level) {
  LayerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.defaultLogLevel = level;
  return kRbaOk;
}

int RBA_SDK_SetModuleLogLevel(const char* module, int level) {
  if (!module) return kRbaBadParameter;
  LayerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.moduleLogLevels[module] = level;
  return kRbaOk;
}

int RBA_SDK_SetTraceOutputFormatOption(int option) {
  LayerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.traceFormat = option;
  return kRbaOk;
}

int RBA_SDK_SetLogCallBack(RbaLogCallback callback) {
  logCallback.store(callback);
  return kRbaOk;
}

int RBA_SDK_Initialize() {
  // Callable again on every transaction: a link that is still up stays up, so the following
  // connect answers kRbaAlreadyConnected.
  JoinRetired();
  LayerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.initialized = true;
  return kRbaOk;
}

int RBA_SDK_Shutdown() {
  LayerState& s = State();
  std::shared_ptr<Link> link;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    link = std::move(s.link);
    s.initialized = false;
    s.timeouts = RbaCommTimeouts{};
    s.defaultLogLevel = 0;
    s.moduleLogLevels.clear();
    s.traceFormat = 0;
  }
  if (link) Retire(std::move(link));
  JoinRetired();
  messageCallback.store(nullptr);
  notifyConnected.store(nullptr);
  notifyDisconnected.store(nullptr);
  logCallback.store(nullptr);
  requestStore.Reset(-1);
  immediateAnswer.reset();
  currentAnswer = nullptr;
  return kRbaOk;
}

int RBA_SDK_SetCommTimeouts(RbaCommTimeouts timeouts) {
  // Kept for the record; the link's own bounds (connect, acknowledgement, immediate answer)
  // are fixed because the flows' 1500 ms would cut off a terminal busy writing a file.
  LayerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.timeouts = timeouts;
  return kRbaOk;
}

int RBA_SDK_SetMessageCallBack(RbaMessageCallback callback) {
  messageCallback.store(callback);
  return kRbaOk;
}

int RBA_SDK_SetNotifyRbaConnected(RbaNotify notify) {
  notifyConnected.store(notify);
  return kRbaOk;
}

int RBA_SDK_SetNotifyRbaDisconnected(RbaNotify notify) {
  notifyDisconnected.store(notify);
  return kRbaOk;
}

int RBA_SDK_Connect(RbaCommSettings settings) {
  LayerState& s = State();
  std::lock_guard<std::mutex> connecting(s.connectMutex);
  std::shared_ptr<Link> stale;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.initialized) return kRbaNotInitialized;
    if (s.link && s.link->Up()) return kRbaAlreadyConnected;
    stale = std::move(s.link);  // a link that dropped: its threads are ending or ended
  }
  if (stale) Retire(std::move(stale));
  JoinRetired();

  std::string peer, error;
  int status = kRbaConnectFailed;
  std::unique_ptr<platform::ByteStream> stream;
  switch (settings.interfaceCode) {
    case kInterfaceIp:
      stream = OpenTcpTransport(settings, &peer, &status, &error);
      break;
    case kInterfaceSerial:
      stream = OpenSerialTransport(settings, &peer, &status, &error);
      break;
    default:
      LayerLog("interface code " + std::to_string(settings.interfaceCode) + " is not supported");
      return kRbaUnsupportedInterface;
  }
  if (!stream) {
    LayerLog("connect to " + peer + " failed: " + error);
    return status;
  }

  auto link = std::make_shared<Link>(std::move(stream), &Handler(), peer);
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.initialized) {
      // Shut down while connecting.
      link->Stop();
      return kRbaNotInitialized;
    }
    s.link = link;
  }
  LayerLog("connected to " + peer);
  // Started once published: the connect notification may send a message at once.
  link->Start();
  return kRbaOk;
}

int RBA_SDK_Disconnect() {
  LayerState& s = State();
  std::shared_ptr<Link> link;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    link = std::move(s.link);
  }
  if (!link) return kRbaNotConnected;
  Retire(std::move(link));
  JoinRetired();
  return kRbaOk;
}

int RBA_SDK_SetParam(int32_t param, const char* data, int32_t length) {
  return requestStore.Set(param, data, length);
}

int RBA_SDK_AddParam(int32_t param, const char* data, int32_t length) {
  return requestStore.Add(param, data, length);
}

int RBA_SDK_ResetParam(int32_t param) { return requestStore.Reset(param); }

int RBA_SDK_AddTagParam(int32_t message, int32_t tag, const char* data, int32_t length) {
  return requestStore.AddTag(message, tag, data, length);
}

int RBA_SDK_ProcessMessage(int32_t message) {
  const wire::Message request = requestStore.Take(message);
  int status = kRbaOk;
  const std::shared_ptr<Link> link = CurrentLink(&status);
  if (!link) return status;
  if (!wire::CanEncode(request)) return kRbaBadParameter;
  if (!IsImmediateAnswer(message)) return link->Send(request);
  wire::Message answer;
  status = link->Request(request, kImmediateAnswerTimeoutMs, &answer);
  if (status == kRbaOk) {
    immediateAnswer = std::make_unique<AnswerStore>(std::move(answer));
    currentAnswer = immediateAnswer.get();
  }
  return status;
}

int RBA_SDK_GetParamLen(int32_t param) {
  return currentAnswer ? currentAnswer->ParamLen(param) : kRbaParamNotFound;
}

int RBA_SDK_GetParam(int32_t param, char* buffer, int32_t* length) {
  if (!buffer || !length) return kRbaBadParameter;
  return currentAnswer ? currentAnswer->Param(param, buffer, length) : kRbaParamNotFound;
}

int RBA_SDK_GetTagParamLen(int32_t message) {
  return currentAnswer ? currentAnswer->NextTagLen(message) : kRbaNoMoreTags;
}

int RBA_SDK_GetTagParam(int32_t message, char* buffer, int32_t* length) {
  if (!buffer || !length) return kRbaBadParameter;
  return currentAnswer ? currentAnswer->NextTag(message, buffer, length) : kRbaNoMoreTags;
}

}  // namespace zt

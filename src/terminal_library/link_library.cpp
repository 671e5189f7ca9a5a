// The built-in terminal library: its operations over one process-wide link.
//
// Request values are kept per thread: the connect notification sends a message from the
// dispatcher thread while the host's thread may be filling in its own, and neither may pick up
// the other's values. The "current answer" is per thread as well: inside the message callback
// it is the message being dispatched; on a thread that sent a message answered at once it is
// that answer, readable after ProcessMessage returns.
//
// Both are kept in the layer's state, keyed by the calling thread, not in thread-local objects:
// a thread-local object with a destructor runs that destructor at thread exit, which crashes in
// a DLL built with emulated thread-local storage. Entries go when they are no longer needed (a
// request store once its message is sent, a link thread's entries when the link ends, every
// immediate answer at disconnect) and all of them at shutdown.
#include "terminal_library/link_library.h"

#include <atomic>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "terminal_library/link.h"
#include "terminal_library/message_catalogue.h"
#include "terminal_library/param_store.h"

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
  // Request values each thread stored for its next message; an entry exists only while it
  // holds values.
  std::map<std::thread::id, RequestStore> requests;
  // Each thread's current answer (see above).
  std::map<std::thread::id, std::shared_ptr<AnswerStore>> answers;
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

// Runs `change` on the calling thread's request store and drops the store once it is empty.
template <typename Change>
auto ChangeRequests(Change change) {
  LayerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  const auto self = s.requests.try_emplace(std::this_thread::get_id()).first;
  auto result = change(self->second);
  if (self->second.Empty()) s.requests.erase(self);
  return result;
}

// The calling thread's current answer, or nullptr.
std::shared_ptr<AnswerStore> CurrentAnswer() {
  LayerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  const auto it = s.answers.find(std::this_thread::get_id());
  return it == s.answers.end() ? nullptr : it->second;
}

// Makes `answer` the calling thread's current answer (nullptr: none); returns the previous one.
std::shared_ptr<AnswerStore> SetCurrentAnswer(std::shared_ptr<AnswerStore> answer) {
  LayerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  const std::thread::id self = std::this_thread::get_id();
  std::shared_ptr<AnswerStore> previous;
  const auto it = s.answers.find(self);
  if (it != s.answers.end()) {
    previous = std::move(it->second);
    s.answers.erase(it);
  }
  if (answer) s.answers.emplace(self, std::move(answer));
  return previous;
}

// Forgets what the calling thread left: its request values and its current answer.
void ForgetThread() {
  LayerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.requests.erase(std::this_thread::get_id());
  s.answers.erase(std::this_thread::get_id());
}

void LayerLog(const std::string& text) {
  if (RbaLogCallback sink = logCallback.load()) sink(text.c_str());
}

class LayerHandler : public LinkHandler {
 public:
  void OnConnected() override {
    if (RbaNotify notify = notifyConnected.load()) notify();
  }
  void OnMessage(wire::Message message) override {
    auto answer = std::make_shared<AnswerStore>(std::move(message));
    const int32_t number = answer->Number();
    std::shared_ptr<AnswerStore> previous = SetCurrentAnswer(std::move(answer));
    // Restored however the callback ends.
    struct Restore {
      std::shared_ptr<AnswerStore> previous;
      ~Restore() { SetCurrentAnswer(std::move(previous)); }
    } restore{std::move(previous)};
    if (RbaMessageCallback callback = messageCallback.load()) callback(number);
  }
  void OnDisconnected() override {
    if (RbaNotify notify = notifyDisconnected.load()) notify();
    // The last event on the dispatcher thread, which ends after it.
    ForgetThread();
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

// The operations ---------------------------------------------------------------------------------

int32_t SetDefaultLogLevel(int32_t level) {
  LayerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.defaultLogLevel = level;
  return kRbaOk;
}

int32_t SetModuleLogLevel(const char* module, int32_t level) {
  if (!module) return kRbaBadParameter;
  LayerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.moduleLogLevels[module] = level;
  return kRbaOk;
}

int32_t SetTraceOutputFormatOption(int32_t option) {
  LayerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.traceFormat = option;
  return kRbaOk;
}

int32_t SetLogCallBack(RbaLogCallback callback) {
  logCallback.store(callback);
  return kRbaOk;
}

int32_t Initialize() {
  // Callable again on every transaction: a link that is still up stays up, so the following
  // connect answers kRbaAlreadyConnected.
  JoinRetired();
  LayerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.initialized = true;
  return kRbaOk;
}

int32_t Shutdown() {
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
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.requests.clear();
    s.answers.clear();
  }
  return kRbaOk;
}

int32_t SetCommTimeouts(RbaCommTimeouts timeouts) {
  // Kept for the record; the link's own bounds (connect, acknowledgement, immediate answer)
  // are fixed because the flows' 1500 ms would cut off a terminal busy writing a file.
  LayerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.timeouts = timeouts;
  return kRbaOk;
}

int32_t SetMessageCallBack(RbaMessageCallback callback) {
  messageCallback.store(callback);
  return kRbaOk;
}

int32_t SetNotifyRbaConnected(RbaNotify notify) {
  notifyConnected.store(notify);
  return kRbaOk;
}

int32_t SetNotifyRbaDisconnected(RbaNotify notify) {
  notifyDisconnected.store(notify);
  return kRbaOk;
}

int32_t Connect(RbaCommSettings settings) {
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

int32_t Disconnect() {
  LayerState& s = State();
  std::shared_ptr<Link> link;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    link = std::move(s.link);
  }
  if (!link) return kRbaNotConnected;
  // A callback that disconnects keeps reading its own message afterwards.
  const bool onLinkThread = link->OnOwnThread();
  Retire(std::move(link));
  JoinRetired();
  {
    // The link's answers are of no use any more.
    std::lock_guard<std::mutex> lock(s.mutex);
    const std::thread::id self = std::this_thread::get_id();
    for (auto it = s.answers.begin(); it != s.answers.end();)
      it = onLinkThread && it->first == self ? std::next(it) : s.answers.erase(it);
  }
  return kRbaOk;
}

int32_t SetParam(int32_t param, const char* data, int32_t length) {
  return ChangeRequests([&](RequestStore& r) { return r.Set(param, data, length); });
}

int32_t AddParam(int32_t param, const char* data, int32_t length) {
  return ChangeRequests([&](RequestStore& r) { return r.Add(param, data, length); });
}

int32_t ResetParam(int32_t param) {
  return ChangeRequests([&](RequestStore& r) { return r.Reset(param); });
}

int32_t AddTagParam(int32_t message, int32_t tag, const char* data, int32_t length) {
  return ChangeRequests([&](RequestStore& r) { return r.AddTag(message, tag, data, length); });
}

int32_t ProcessMessage(int32_t message) {
  const wire::Message request =
      ChangeRequests([&](RequestStore& r) { return r.Take(message); });
  int status = kRbaOk;
  const std::shared_ptr<Link> link = CurrentLink(&status);
  if (!link) return status;
  if (!wire::CanEncode(request)) return kRbaBadParameter;
  if (!IsImmediateAnswer(message)) return link->Send(request);
  wire::Message answer;
  status = link->Request(request, kImmediateAnswerTimeoutMs, &answer);
  if (status == kRbaOk) SetCurrentAnswer(std::make_shared<AnswerStore>(std::move(answer)));
  return status;
}

// An answer is only ever read by the thread whose current answer it is, so it is used outside
// the state's lock.
int32_t GetParamLen(int32_t param) {
  const std::shared_ptr<AnswerStore> answer = CurrentAnswer();
  return answer ? answer->ParamLen(param) : kRbaParamNotFound;
}

int32_t GetParam(int32_t param, char* buffer, int32_t* length) {
  if (!buffer || !length) return kRbaBadParameter;
  const std::shared_ptr<AnswerStore> answer = CurrentAnswer();
  return answer ? answer->Param(param, buffer, length) : kRbaParamNotFound;
}

int32_t GetTagParamLen(int32_t message) {
  const std::shared_ptr<AnswerStore> answer = CurrentAnswer();
  return answer ? answer->NextTagLen(message) : kRbaNoMoreTags;
}

int32_t GetTagParam(int32_t message, char* buffer, int32_t* length) {
  if (!buffer || !length) return kRbaBadParameter;
  const std::shared_ptr<AnswerStore> answer = CurrentAnswer();
  return answer ? answer->NextTag(message, buffer, length) : kRbaNoMoreTags;
}

}  // namespace

namespace link_library {

bool HoldsLink() {
  LayerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.link != nullptr;
}

const TerminalOperations& Operations() {
  static const TerminalOperations operations = [] {
    TerminalOperations o{};
    o.RBA_SDK_SetDefaultLogLevel = SetDefaultLogLevel;
    o.RBA_SDK_SetModuleLogLevel = SetModuleLogLevel;
    o.RBA_SDK_SetTraceOutputFormatOption = SetTraceOutputFormatOption;
    o.RBA_SDK_SetLogCallBack = SetLogCallBack;
    o.RBA_SDK_Initialize = Initialize;
    o.RBA_SDK_Shutdown = Shutdown;
    o.RBA_SDK_SetCommTimeouts = SetCommTimeouts;
    o.RBA_SDK_SetMessageCallBack = SetMessageCallBack;
    o.RBA_SDK_SetNotifyRbaConnected = SetNotifyRbaConnected;
    o.RBA_SDK_SetNotifyRbaDisconnected = SetNotifyRbaDisconnected;
    o.RBA_SDK_Connect = Connect;
    o.RBA_SDK_Disconnect = Disconnect;
    o.RBA_SDK_SetParam = SetParam;
    o.RBA_SDK_AddParam = AddParam;
    o.RBA_SDK_ResetParam = ResetParam;
    o.RBA_SDK_ProcessMessage = ProcessMessage;
    o.RBA_SDK_GetParamLen = GetParamLen;
    o.RBA_SDK_GetParam = GetParam;
    o.RBA_SDK_AddTagParam = AddTagParam;
    o.RBA_SDK_GetTagParamLen = GetTagParamLen;
    o.RBA_SDK_GetTagParam = GetTagParam;
    return o;
  }();
  return operations;
}

}  // namespace link_library
}  // namespace zt

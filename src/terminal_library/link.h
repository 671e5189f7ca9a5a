// The link to the PIN pad: one open byte stream, a reader thread and a dispatcher thread.
//
// The reader thread decodes frames, acknowledges every message frame, completes the sender's
// wait for an acknowledgement, hands immediate answers to the thread that waits for them, and
// queues every other message to the dispatcher. The dispatcher thread passes queued messages and
// the connect/disconnect notifications to the handler, so a handler that itself sends a message
// (the connect notification asks for a variable) never blocks the reader.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "terminal_library/link_library.h"
#include "terminal_library/wire_protocol.h"

namespace zt {

// Real-time bounds of the link (not scaled by the pause scale: they wait for a device).
constexpr int kConnectTimeoutMs = 3000;
constexpr int kImmediateAnswerTimeoutMs = 10000;
// How long one read of the stream blocks before the reader looks whether it should stop.
constexpr int kReaderPollMs = 100;

// What the link reports upwards. Called on the dispatcher thread, except Log, which any of the
// link's threads may call.
class LinkHandler {
 public:
  virtual ~LinkHandler() = default;
  virtual void OnConnected() = 0;
  virtual void OnMessage(wire::Message message) = 0;
  virtual void OnDisconnected() = 0;
  virtual void Log(const std::string& text) = 0;
};

class Link {
 public:
  // Takes the stream; `peer` names it in diagnostics ("127.0.0.1:12000", "/dev/ttyS4").
  Link(std::unique_ptr<platform::ByteStream> stream, LinkHandler* handler, std::string peer);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Starts both threads and queues the connect notification.
  void Start();

  // Sends one message and waits for its acknowledgement, sending it again after kAckTimeoutMs
  // up to kMaxRetransmissions times. Returns the acknowledgement's status (0 = accepted),
  // kRbaTimeout when no acknowledgement came, kRbaNotConnected when the link is down.
  int Send(const wire::Message& message);

  // Sends a message the terminal answers at once and waits up to `answerTimeoutMs` for the
  // answer of the same number. 0 with *answer filled, the refusing status of the
  // acknowledgement, kRbaTimeout, or kRbaNotConnected. Requests of one number from several
  // threads get their answers in the order their messages went out.
  int Request(const wire::Message& message, int answerTimeoutMs, wire::Message* answer);

  // False once the stream has failed or Stop has been called.
  bool Up() const;

  // Closes the stream, lets the dispatcher deliver what is queued and the disconnect
  // notification, and joins both threads. Called on the dispatcher thread itself (a handler
  // that disconnects), it cannot join that thread: Join must then be called later from
  // another thread.
  void Stop();
  // Joins the threads that Stop could not; safe to call repeatedly, never on the link's own
  // threads.
  void Join();
  // True on the link's reader or dispatcher thread.
  bool OnOwnThread() const;

  // Frames the reader skipped bytes for while resynchronising (diagnostics and tests).
  std::size_t DiscardedBytes() const;

 private:
  struct Waiter {
    int32_t number;
    bool done = false;
    wire::Message answer;
  };
  enum class EventKind { kConnected, kMessage, kDisconnected };
  struct Event {
    EventKind kind;
    wire::Message message;
  };

  // Send, and for a request also the registration of its waiter in the order of sending.
  int SendFrame(const wire::Message& message, const std::shared_ptr<Waiter>& waiter);
  void ReaderLoop();
  void DispatcherLoop();
  void HandleFrame(const wire::Frame& frame);
  void HandleMessageFrame(const wire::Frame& frame);
  void Acknowledge(std::uint8_t sequence, std::int32_t status);
  void MarkDown(const std::string& why);
  void Queue(Event event);

  std::unique_ptr<platform::ByteStream> stream_;
  LinkHandler* handler_;
  const std::string peer_;

  std::thread reader_;
  std::thread dispatcher_;

  // One message in flight at a time (stop-and-wait).
  std::mutex sendMutex_;

  // Everything below is guarded by mutex_.
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // an ack, an answer, or the link going down
  bool up_ = true;
  bool stopping_ = false;
  bool awaitingAck_ = false;
  std::uint8_t awaitedSequence_ = 0;
  bool ackArrived_ = false;
  std::int32_t ackStatus_ = 0;
  // Requests waiting for their answers, in the order their messages were sent.
  std::list<std::shared_ptr<Waiter>> waiters_;
  bool delivered_ = false;          // a message frame has been delivered ...
  std::uint8_t lastDelivered_ = 0;  // ... with this sequence number
  std::size_t discarded_ = 0;

  std::mutex queueMutex_;
  std::condition_variable queued_;
  std::deque<Event> events_;
};

// Opens the transport that a connection record names (link_tcp.cpp, link_serial.cpp). On
// failure returns nullptr with *status set to a negative status and *error to the reason;
// *peer names the other end in either case.
std::unique_ptr<platform::ByteStream> OpenTcpTransport(const RbaCommSettings& settings,
                                                       std::string* peer, int* status,
                                                       std::string* error);
std::unique_ptr<platform::ByteStream> OpenSerialTransport(const RbaCommSettings& settings,
                                                          std::string* peer, int* status,
                                                          std::string* error);

}  // namespace zt

#include "terminal_library/link.h"

#include <atomic>
#include <chrono>
#include <utility>

#include "terminal_library/message_catalogue.h"

namespace zt {
namespace {

// Sequence numbers of the frames this process sends. They run on from one link to the next: a
// serial line shows the terminal no connection boundary, so a new link must not open with the
// sequence number the terminal last delivered, or its first message would pass for a repeat.
std::atomic<std::uint8_t> outgoingSequence{1};

static_assert(kRbaMalformed == wire::kStatusMalformed,
              "a refusal of a malformed message reaches the caller as kRbaMalformed");

}  // namespace

Link::Link(std::unique_ptr<platform::ByteStream> stream, LinkHandler* handler, std::string peer)
    : stream_(std::move(stream)), handler_(handler), peer_(std::move(peer)) {}

Link::~Link() {
  Stop();
  Join();
  // Only when the last owner lets go on the link's own thread; the layer keeps links until
  // another thread has joined them, so this is a last resort against std::terminate.
  if (reader_.joinable()) reader_.detach();
  if (dispatcher_.joinable()) dispatcher_.detach();
}

void Link::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_ || reader_.joinable()) return;
  // Queued before the threads exist, so the connect notification comes before any message.
  Queue({EventKind::kConnected, {}});
  dispatcher_ = std::thread(&Link::DispatcherLoop, this);
  reader_ = std::thread(&Link::ReaderLoop, this);
}

bool Link::Up() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return up_;
}

std::size_t Link::DiscardedBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return discarded_;
}

void Link::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  MarkDown("disconnected from " + peer_);
  Join();
}

void Link::Join() {
  const std::thread::id self = std::this_thread::get_id();
  std::thread reader, dispatcher;
  {
    // Each thread is joined by exactly one caller.
    std::lock_guard<std::mutex> lock(mutex_);
    if (reader_.joinable() && reader_.get_id() != self) reader = std::move(reader_);
    if (dispatcher_.joinable() && dispatcher_.get_id() != self) dispatcher = std::move(dispatcher_);
  }
  if (reader.joinable()) reader.join();
  if (dispatcher.joinable()) dispatcher.join();
}

bool Link::OnOwnThread() const {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(mutex_);
  return (reader_.joinable() && reader_.get_id() == self) ||
         (dispatcher_.joinable() && dispatcher_.get_id() == self);
}

void Link::MarkDown(const std::string& why) {
  bool wasUp = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wasUp = up_;
    up_ = false;
  }
  changed_.notify_all();
  // Wakes a blocked reader and makes every later write fail at once.
  stream_->Close();
  if (wasUp) handler_->Log(why);
}

void Link::Queue(Event event) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    events_.push_back(std::move(event));
  }
  queued_.notify_one();
}

void Link::ReaderLoop() {
  wire::FrameDecoder decoder;
  char buffer[4096];
  std::size_t reported = 0;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_ || !up_) break;
    }
    const long n = stream_->Read(buffer, sizeof buffer, kReaderPollMs);
    if (n < 0) break;
    if (n == 0) continue;
    decoder.Feed(buffer, static_cast<std::size_t>(n));
    platform::WipeMemory(buffer, static_cast<std::size_t>(n));
    wire::Frame frame;
    while (decoder.Next(&frame)) HandleFrame(frame);
    if (decoder.DiscardedBytes() != reported) {
      handler_->Log("skipped " + std::to_string(decoder.DiscardedBytes() - reported) +
                    " bytes from " + peer_ + " that start no valid frame");
      reported = decoder.DiscardedBytes();
      std::lock_guard<std::mutex> lock(mutex_);
      discarded_ = reported;
    }
  }
  MarkDown("link to " + peer_ + " dropped");
  // The dispatcher delivers what is queued, then the disconnect notification, then ends.
  Queue({EventKind::kDisconnected, {}});
}

void Link::DispatcherLoop() {
  for (;;) {
    Event event;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      queued_.wait(lock, [this] { return !events_.empty(); });
      event = std::move(events_.front());
      events_.pop_front();
    }
    // A failing handler must not end the thread (an escaped exception would end the process)
    // nor stop later messages from being delivered.
    try {
      switch (event.kind) {
        case EventKind::kConnected:
          handler_->OnConnected();
          break;
        case EventKind::kMessage:
          handler_->OnMessage(std::move(event.message));
          break;
        case EventKind::kDisconnected:
          handler_->OnDisconnected();
          return;
      }
    } catch (...) {
      handler_->Log("a terminal message handler failed on the link to " + peer_);
      if (event.kind == EventKind::kDisconnected) return;
    }
  }
}

void Link::HandleFrame(const wire::Frame& frame) {
  if (frame.kind == wire::kKindAck) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A late acknowledgement of a frame given up on, or a repeated one, is ignored.
      if (!awaitingAck_ || ackArrived_ || frame.sequence != awaitedSequence_) return;
      ackArrived_ = true;
      ackStatus_ = wire::DecodeStatus(frame.payload);
    }
    changed_.notify_all();
    return;
  }
  HandleMessageFrame(frame);
}

void Link::Acknowledge(std::uint8_t sequence, std::int32_t status) {
  wire::Frame ack;
  ack.kind = wire::kKindAck;
  ack.sequence = sequence;
  ack.payload = wire::EncodeStatus(status);
  const std::string bytes = wire::EncodeFrame(ack);
  // A failed write means the link is gone; the reader sees that on its next read.
  stream_->Write(bytes.data(), bytes.size());
}

void Link::HandleMessageFrame(const wire::Frame& frame) {
  wire::Message message;
  if (!wire::DecodeMessage(frame.payload, &message)) {
    Acknowledge(frame.sequence, wire::kStatusMalformed);
    handler_->Log("refused a malformed message from " + peer_);
    return;
  }
  bool duplicate = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The sender repeats a frame whose acknowledgement it did not get: acknowledge it again,
    // deliver it once.
    duplicate = delivered_ && lastDelivered_ == frame.sequence;
    delivered_ = true;
    lastDelivered_ = frame.sequence;
  }
  Acknowledge(frame.sequence, kRbaOk);
  if (duplicate) {
    handler_->Log("message " + std::to_string(message.number) + " repeated by " + peer_ +
                  ", acknowledged again");
    return;
  }
  if (!IsImmediateAnswer(message.number)) {
    Queue({EventKind::kMessage, std::move(message)});
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::shared_ptr<Waiter>& w : waiters_) {
      if (w->number == message.number && !w->done) {
        w->done = true;
        w->answer = std::move(message);
        changed_.notify_all();
        return;
      }
    }
  }
  // Immediate answers never reach the message callback; the commands read them themselves.
  handler_->Log("answer to message " + std::to_string(message.number) +
                " dropped: nobody waits for it");
}

int Link::Send(const wire::Message& message) { return SendFrame(message, nullptr); }

int Link::SendFrame(const wire::Message& message, const std::shared_ptr<Waiter>& waiter) {
  if (!wire::CanEncode(message)) return kRbaBadParameter;
  std::lock_guard<std::mutex> oneInFlight(sendMutex_);
  wire::Frame frame;
  frame.kind = wire::kKindMessage;
  frame.sequence = outgoingSequence.fetch_add(1);
  frame.payload = wire::EncodeMessage(message);
  const std::string bytes = wire::EncodeFrame(frame);

  std::unique_lock<std::mutex> lock(mutex_);
  if (!up_) return kRbaNotConnected;
  // Registered in the order of sending, which is the order the terminal answers in, and before
  // the frame goes out: the answer may arrive before the acknowledgement is seen.
  if (waiter) waiters_.push_back(waiter);
  awaitingAck_ = true;
  awaitedSequence_ = frame.sequence;
  ackArrived_ = false;
  int status = kRbaTimeout;
  for (int attempt = 0; attempt <= wire::kMaxRetransmissions; ++attempt) {
    if (attempt > 0) {
      lock.unlock();
      handler_->Log("no acknowledgement of message " + std::to_string(message.number) + " from " +
                    peer_ + ", sending it again");
      lock.lock();
    }
    lock.unlock();
    const bool written = stream_->Write(bytes.data(), bytes.size());
    lock.lock();
    if (!written) {
      status = kRbaNotConnected;
      break;
    }
    if (changed_.wait_for(lock, std::chrono::milliseconds(wire::kAckTimeoutMs),
                          [this] { return ackArrived_ || !up_; })) {
      status = ackArrived_ ? ackStatus_ : kRbaNotConnected;
      break;
    }
  }
  awaitingAck_ = false;
  lock.unlock();
  if (status == kRbaTimeout)
    handler_->Log("message " + std::to_string(message.number) + " not acknowledged by " + peer_);
  else if (status != kRbaOk && status != kRbaNotConnected)
    handler_->Log("message " + std::to_string(message.number) + " refused by " + peer_ +
                  " with status " + std::to_string(status));
  return status;
}

int Link::Request(const wire::Message& message, int answerTimeoutMs, wire::Message* answer) {
  auto waiter = std::make_shared<Waiter>();
  waiter->number = message.number;
  int status = SendFrame(message, waiter);
  std::unique_lock<std::mutex> lock(mutex_);
  if (status == kRbaOk) {
    changed_.wait_for(lock, std::chrono::milliseconds(answerTimeoutMs),
                      [&] { return waiter->done || !up_; });
    if (waiter->done)
      *answer = std::move(waiter->answer);
    else
      status = up_ ? kRbaTimeout : kRbaNotConnected;
  }
  waiters_.remove(waiter);
  lock.unlock();
  if (status == kRbaTimeout)
    handler_->Log("no answer to message " + std::to_string(message.number) + " from " + peer_);
  return status;
}

}  // namespace zt

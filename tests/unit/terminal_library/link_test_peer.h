// A scripted PIN pad end for the link tests: the wire codec over a real stream (a loopback TCP
// connection or a pseudo-terminal master). It acknowledges what it receives (or withholds
// acknowledgements and refuses on request), hands each delivered message to a responder, and
// sends messages of its own with the same stop-and-wait rule as the library.
#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "terminal_library/wire_protocol.h"

namespace zt::test {

class ScriptedPeer {
 public:
  using Responder = std::function<void(ScriptedPeer&, const wire::Message&)>;
  static constexpr int kNoAck = INT_MIN;

  // Listens on a free loopback port and serves the first connection.
  ScriptedPeer() {
    std::string error;
    listener_.reset(platform::ListenTcp("127.0.0.1", 0, &error));
    if (listener_) thread_ = std::thread([this] { Serve(); });
  }
  // Serves an open stream: a pseudo-terminal master, which reads EIO while no slave is open.
  explicit ScriptedPeer(std::unique_ptr<platform::ByteStream> stream)
      : stream_(std::move(stream)), pty_(true) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedPeer() { Stop(); }

  bool Listening() const { return listener_ || stream_; }
  int Port() const { return listener_ ? listener_->Port() : 0; }

  void SetResponder(Responder responder) {
    std::lock_guard<std::mutex> lock(mutex_);
    responder_ = std::move(responder);
  }
  // Writes each outgoing byte separately, with a short gap, so the library reads them apart.
  void SetByteByByte(bool on) { byteByByte_ = on; }
  // Leaves the next `count` incoming message frames unacknowledged (as if they were lost).
  void WithholdAcks(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    withhold_ = count;
  }
  // Acknowledges the following messages with `status` (negative: refused, not delivered).
  void AckWith(std::int32_t status) {
    std::lock_guard<std::mutex> lock(mutex_);
    ackStatus_ = status;
  }

  // Sends one message, waits for its acknowledgement, sends it again after kAckTimeoutMs up to
  // kMaxRetransmissions times. Returns the acknowledgement's status, or kNoAck.
  int Send(const wire::Message& message) { return SendFrames({message}, false); }
  // Sends a copy with a broken CRC first, then (as a sender without an acknowledgement does)
  // the frame itself.
  int SendCorruptedFirst(const wire::Message& message) { return SendFrames({message}, true); }
  // Sends several messages in one write and waits for every acknowledgement.
  int SendMerged(const std::vector<wire::Message>& messages) { return SendFrames(messages, false); }
  // Sends the same frame twice, as a sender whose acknowledgement got lost does.
  int SendTwice(const wire::Message& message) {
    std::lock_guard<std::mutex> sending(sendMutex_);
    const std::string bytes = Frame(message, NextSequence());
    ClearAcks(LastSequence());
    Write(bytes);
    const int first = WaitAck(LastSequence(), 2000);
    Write(bytes);
    const int second = WaitAck(LastSequence(), 2000, 2);
    return first == 0 ? second : first;
  }
  void WriteRaw(const std::string& bytes) { Write(bytes); }
  // Sends a frame with any payload (malformed ones too); the acknowledgement's status or kNoAck.
  int SendPayload(const std::string& payload) {
    std::lock_guard<std::mutex> sending(sendMutex_);
    wire::Frame f;
    f.kind = wire::kKindMessage;
    f.sequence = NextSequence();
    f.payload = payload;
    ClearAcks(f.sequence);
    Write(wire::EncodeFrame(f));
    return WaitAck(f.sequence, 2000);
  }

  // Closes the connection (the library sees the link drop).
  void Drop() {
    std::lock_guard<std::mutex> lock(streamMutex_);
    if (stream_) stream_->Close();
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(streamMutex_);
      stopping_ = true;
      accepted_.notify_all();
    }
    if (listener_) listener_->Close();
    Drop();
    if (thread_.joinable()) thread_.join();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      changed_.notify_all();
    }
    if (responderThread_.joinable()) responderThread_.join();
  }

  // Messages delivered (each once), and every message frame received (repeats included).
  std::vector<wire::Message> Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  std::vector<std::uint8_t> FrameSequences() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frameSequences_;
  }
  bool WaitForReceived(std::size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return received_.size() >= count; });
  }
  bool WaitForFrames(std::size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return frameSequences_.size() >= count; });
  }

  static std::string Frame(const wire::Message& message, std::uint8_t sequence) {
    wire::Frame f;
    f.kind = wire::kKindMessage;
    f.sequence = sequence;
    f.payload = wire::EncodeMessage(message);
    return wire::EncodeFrame(f);
  }

 private:
  std::uint8_t NextSequence() { return ++sequence_; }
  std::uint8_t LastSequence() const { return sequence_; }

  int SendFrames(const std::vector<wire::Message>& messages, bool corruptFirst) {
    std::lock_guard<std::mutex> sending(sendMutex_);
    std::string bytes;
    std::vector<std::uint8_t> sequences;
    for (const wire::Message& m : messages) {
      sequences.push_back(NextSequence());
      ClearAcks(sequences.back());
      bytes += Frame(m, sequences.back());
    }
    if (corruptFirst) {
      std::string broken = bytes;
      broken[wire::kHeaderSize] ^= 0x40;  // first payload byte: the frame CRC no longer fits
      Write(broken);
      if (WaitAck(sequences.front(), wire::kAckTimeoutMs) != kNoAck) return -1000;
    }
    for (int attempt = 0; attempt <= wire::kMaxRetransmissions && !stopping_; ++attempt) {
      Write(bytes);
      int status = 0;
      bool all = true;
      for (std::uint8_t s : sequences) {
        const int st = WaitAck(s, wire::kAckTimeoutMs);
        if (st == kNoAck)
          all = false;
        else if (st != 0)
          status = st;
      }
      if (all) return status;
    }
    return kNoAck;
  }

  // Status of the `nth` acknowledgement of `sequence`, waiting up to timeoutMs.
  int WaitAck(std::uint8_t sequence, int timeoutMs, int nth = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A peer being stopped waits for nothing more.
    const bool got = changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      return static_cast<int>(acks_[sequence].size()) >= nth || closed_ || stopping_;
    });
    if (!got || static_cast<int>(acks_[sequence].size()) < nth) return kNoAck;
    return acks_[sequence][static_cast<std::size_t>(nth - 1)];
  }
  // Sequence numbers wrap: forget the acknowledgements of an earlier frame with this number.
  void ClearAcks(std::uint8_t sequence) {
    std::lock_guard<std::mutex> lock(mutex_);
    acks_[sequence].clear();
  }

  void Write(const std::string& bytes) {
    // The library's connect returns once the kernel has the connection, maybe before this
    // end has accepted it.
    std::unique_lock<std::mutex> lock(streamMutex_);
    accepted_.wait_for(lock, std::chrono::seconds(5), [this] { return stream_ || stopping_; });
    platform::ByteStream* stream = stream_.get();
    lock.unlock();
    if (!stream) return;
    if (!byteByByte_) {
      stream->Write(bytes.data(), bytes.size());
      return;
    }
    for (char c : bytes) {
      stream->Write(&c, 1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  void Acknowledge(std::uint8_t sequence, std::int32_t status) {
    wire::Frame ack;
    ack.kind = wire::kKindAck;
    ack.sequence = sequence;
    ack.payload = wire::EncodeStatus(status);
    const std::string bytes = wire::EncodeFrame(ack);
    std::lock_guard<std::mutex> lock(streamMutex_);
    if (stream_) stream_->Write(bytes.data(), bytes.size());
  }

  void Serve() {
    if (listener_) {
      platform::ByteStream* accepted = nullptr;
      while (!stopping_ && !accepted) accepted = listener_->Accept(100);
      if (!accepted) return;
      std::lock_guard<std::mutex> lock(streamMutex_);
      stream_.reset(accepted);
      accepted_.notify_all();
    }
    responderThread_ = std::thread([this] { RespondLoop(); });
    wire::FrameDecoder decoder;
    char buffer[4096];
    while (!stopping_) {
      const long n = stream_->Read(buffer, sizeof buffer, 50);
      if (n < 0) {
        // A pty master reads EIO while the library has no slave open: wait for it.
        if (!pty_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      decoder.Feed(buffer, static_cast<std::size_t>(n));
      wire::Frame frame;
      while (decoder.Next(&frame)) OnFrame(frame);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  void OnFrame(const wire::Frame& frame) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (frame.kind == wire::kKindAck) {
      acks_[frame.sequence].push_back(wire::DecodeStatus(frame.payload));
      changed_.notify_all();
      return;
    }
    frameSequences_.push_back(frame.sequence);
    changed_.notify_all();
    if (withhold_ > 0) {
      --withhold_;
      return;
    }
    const std::int32_t status = ackStatus_;
    const bool duplicate = delivered_ && lastDelivered_ == frame.sequence;
    wire::Message message;
    const bool wellFormed = wire::DecodeMessage(frame.payload, &message);
    const bool deliver = wellFormed && status == 0 && !duplicate;
    if (deliver) {
      // Recorded before the acknowledgement: once the library's send returns, tests see it.
      delivered_ = true;
      lastDelivered_ = frame.sequence;
      received_.push_back(message);
      changed_.notify_all();
    }
    lock.unlock();
    Acknowledge(frame.sequence, wellFormed ? status : wire::kStatusMalformed);
    if (!deliver) return;
    // The responder answers after the acknowledgement, as a terminal does.
    lock.lock();
    pending_.push_back(std::move(message));
    changed_.notify_all();
  }

  void RespondLoop() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !pending_.empty() || closed_ || stopping_; });
      if (pending_.empty()) return;
      wire::Message message = std::move(pending_.front());
      pending_.pop_front();
      Responder responder = responder_;
      lock.unlock();
      if (responder) responder(*this, message);
    }
  }

  std::unique_ptr<platform::Listener> listener_;
  std::mutex streamMutex_;
  std::unique_ptr<platform::ByteStream> stream_;
  std::condition_variable accepted_;
  const bool pty_ = false;
  std::thread thread_;
  std::thread responderThread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> byteByByte_{false};

  std::mutex sendMutex_;
  std::uint8_t sequence_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  Responder responder_;
  int withhold_ = 0;
  std::int32_t ackStatus_ = 0;
  bool delivered_ = false;
  std::uint8_t lastDelivered_ = 0;
  bool closed_ = false;
  std::map<std::uint8_t, std::vector<int>> acks_;
  std::vector<std::uint8_t> frameSequences_;
  std::vector<wire::Message> received_;
  std::deque<wire::Message> pending_;
};

}  // namespace zt::test

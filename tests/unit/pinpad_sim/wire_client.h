// A minimal library end of the terminal link for the simulator's tests: frames messages,
// acknowledges what the simulator sends, and waits for acknowledgements and answers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "pinpad_simulator.h"
#include "platform/platform.h"
#include "terminal_library/message_catalogue.h"
#include "terminal_library/wire_protocol.h"

namespace zt::sim::test {

// Real-time bound of every wait in these tests; generous because the machine is shared.
constexpr int kWaitMs = 5000;

class WireClient {
 public:
  // Connects over TCP to the simulator.
  bool Connect(int port) {
    std::string error;
    stream_.reset(platform::ConnectTcp("127.0.0.1", port, kWaitMs, &error));
    if (!stream_) ADD_FAILURE() << "connect: " << error;
    return stream_ != nullptr;
  }
  // Takes an already open stream (a serial device).
  void Adopt(platform::ByteStream* stream) { stream_.reset(stream); }

  // Sends raw bytes.
  void SendBytes(const std::string& bytes) { stream_->Write(bytes.data(), bytes.size()); }

  // Sends one frame with `sequence` and returns the status of its acknowledgement, or
  // `kNoAck` when none came in time.
  static constexpr std::int32_t kNoAck = 1;
  std::int32_t SendFrame(const wire::Message& m, std::uint8_t sequence) {
    const std::string bytes =
        wire::EncodeFrame({wire::kKindMessage, sequence, wire::EncodeMessage(m)});
    SendBytes(bytes);
    return AwaitAck(sequence);
  }
  std::int32_t Send(const wire::Message& m) { return SendFrame(m, sequence_++); }

  // Next message from the simulator (acknowledged), within timeoutMs.
  bool Next(wire::Message* m, int timeoutMs = kWaitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (messages_.empty()) {
      if (!Pump(end)) return false;
    }
    *m = messages_.front();
    messages_.pop_front();
    return true;
  }

  // Next message of `number`, skipping others; false when none came in time.
  bool NextOf(std::int32_t number, wire::Message* m, int timeoutMs = kWaitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !Next(m, static_cast<int>(left.count()))) return false;
      if (m->number == number) return true;
    }
  }

  // Sends a message the terminal answers at once and returns its answer.
  bool Request(const wire::Message& m, wire::Message* answer) {
    const std::int32_t status = Send(m);
    if (status != 0) {
      ADD_FAILURE() << "message " << m.number << " acknowledged with " << status;
      return false;
    }
    return NextOf(m.number, answer);
  }

  // True when the simulator closed the connection within timeoutMs.
  bool Closed(int timeoutMs = kWaitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      char buf[256];
      const long n = stream_->Read(buf, sizeof buf, 50);
      if (n < 0) return true;
    }
    return false;
  }

  std::size_t DiscardedBytes() const { return decoder_.DiscardedBytes(); }

 private:
  std::int32_t AwaitAck(std::uint8_t sequence) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
      for (auto it = acks_.begin(); it != acks_.end(); ++it) {
        if (it->sequence == sequence) {
          const std::int32_t status = wire::DecodeStatus(it->payload);
          acks_.erase(it);
          return status;
        }
      }
      if (!Pump(end)) return kNoAck;
    }
  }

  // Reads once; false at the deadline or when the stream is gone.
  bool Pump(std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    char buf[4096];
    const long n =
        stream_->Read(buf, sizeof buf, static_cast<int>(std::min<long>(left.count(), 100)));
    if (n < 0) return false;
    decoder_.Feed(buf, static_cast<std::size_t>(n));
    wire::Frame f;
    while (decoder_.Next(&f)) {
      if (f.kind == wire::kKindAck) {
        acks_.push_back(f);
        continue;
      }
      const std::string ack =
          wire::EncodeFrame({wire::kKindAck, f.sequence, wire::EncodeStatus(0)});
      SendBytes(ack);
      wire::Message m;
      if (wire::DecodeMessage(f.payload, &m)) messages_.push_back(m);
    }
    return true;
  }

  std::unique_ptr<platform::ByteStream> stream_;
  wire::FrameDecoder decoder_;
  std::uint8_t sequence_ = 1;
  std::deque<wire::Frame> acks_;
  std::deque<wire::Message> messages_;
};

// Message building and reading helpers.
inline wire::Message Msg(std::int32_t number, std::vector<wire::Param> params = {},
                         std::vector<wire::Tag> tags = {}) {
  wire::Message m;
  m.number = number;
  m.params = std::move(params);
  m.tags = std::move(tags);
  return m;
}
inline std::string Param(const wire::Message& m, int id) {
  const std::string* v = m.Find(id);
  return v ? *v : "<absent>";
}
inline std::string Tag(const wire::Message& m, std::uint32_t tag) {
  for (const wire::Tag& t : m.tags)
    if (t.tag == tag) return t.value;
  return "<absent>";
}

// A simulator on a free port with a connected client.
class SimulatorTest : public ::testing::Test {
 protected:
  // `interactive` and `observer` as in PinpadOptions (the customer at the web page).
  void StartWith(const std::string& scenario, const std::string& journal = "",
                 bool interactive = false, PinpadObserver* observer = nullptr) {
    PinpadOptions o;
    o.port = 0;
    o.scenario = scenario;
    o.journalPath = journal;
    o.interactive = interactive;
    o.observer = observer;
    sim_ = std::make_unique<PinpadSimulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    ASSERT_TRUE(client_.Connect(sim_->port()));
    // One round trip, so the simulator has taken the connection up before a test drives it.
    ASSERT_EQ(0, client_.Send(Msg(kMsgOnline)));
    sim_->ClearReceived();
  }
  void SetUp() override { StartWith("visa-swipe"); }
  void TearDown() override {
    if (sim_) sim_->Stop();
  }

  std::unique_ptr<PinpadSimulator> sim_;
  WireClient client_;
};

}  // namespace zt::sim::test

// The simulator's link: accepts one library connection at a time (or serves a pseudo-terminal),
// acknowledges every message frame, hands accepted messages to the terminal model, and sends
// what the model decides: immediate answers at once, the customer's acts after the scenario's
// think time.
//
// Threads: the serve thread accepts and reads (and writes acknowledgements); the writer
// thread sends the simulator's own messages one at a time, waiting for each acknowledgement;
// the scheduler thread releases the customer's delayed answers. Everything shared is guarded
// by one mutex.
#include "pinpad_simulator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "message_journal.h"
#include "platform/platform.h"
#include "scenario.h"
#include "terminal_model.h"

namespace zt::sim {
namespace {

using Clock = std::chrono::steady_clock;

// How long one read or accept blocks before the thread looks whether it should stop.
constexpr int kPollMs = 100;
// Answer delays kept for AnswerDelays().
constexpr std::size_t kKeptAnswerDelays = 4096;

constexpr const char* kConnectedNote = "library connected";
constexpr const char* kDisconnectedNote = "library disconnected";

}  // namespace

struct PinpadSimulator::Impl {
  explicit Impl(PinpadOptions o) : options(std::move(o)) { model.interactive = options.interactive; }

  struct Outgoing {
    std::uint64_t connection;
    bool raw;
    wire::Message message;
    std::string bytes;
  };
  struct Action {
    Clock::time_point due;
    std::uint64_t order;
    std::uint64_t connection;
    Planned planned;
    Clock::time_point plannedAt;
  };

  PinpadOptions options;

  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::atomic<bool> stopping{false};
  bool started = false;

  // The terminal and its scenario.
  TerminalModel model;
  struct ActiveRefusal {
    Refusal refusal;
    int seen = 0;
  };
  std::vector<ActiveRefusal> refusals;
  std::vector<wire::Message> received;

  // Link.
  std::unique_ptr<platform::Listener> listener;
  std::shared_ptr<platform::ByteStream> stream;
  std::unique_ptr<platform::ByteStream> ptySlaveKeeper;
  std::string ptyPath;
  std::uint64_t connection = 0;  // changes whenever the link is new or dropped
  std::size_t discardedBefore = 0;
  std::size_t discardedNow = 0;
  bool haveLast = false;  // the last message frame handled, for duplicate detection
  std::uint8_t lastSequence = 0;
  std::string lastPayload;
  std::int32_t lastStatus = 0;
  bool lastSilent = false;
  Clock::time_point lastAt;

  // Outgoing messages (stop-and-wait) and the customer's delayed actions.
  std::deque<Outgoing> outgoing;
  std::uint8_t nextSequence = 1;
  bool awaitingAck = false;
  std::uint8_t awaitedSequence = 0;
  bool ackArrived = false;
  std::vector<Action> schedule;
  std::uint64_t scheduleOrder = 0;
  std::deque<AnswerDelay> answerDelays;

  std::thread serveThread, writerThread, schedulerThread;

  // ---- logging ------------------------------------------------------------------------------
  std::mutex logMutex;
  void Log(Direction d, const wire::Message& m, std::int32_t status) {
    if (options.observer) options.observer->MessageSeen(d, m, status);
    if (options.journalPath.empty() && !options.logToStderr) return;
    std::lock_guard<std::mutex> lock(logMutex);
    if (!options.journalPath.empty())
      platform::AppendToFile(options.journalPath, JournalLine(d, m, status) + "\n");
    if (options.logToStderr) std::fprintf(stderr, "%s\n", HumanLine(d, m, status).c_str());
  }
  void Note(const std::string& text) {
    if (options.observer) options.observer->LinkChanged(text == kConnectedNote);
    if (!options.logToStderr) return;
    std::lock_guard<std::mutex> lock(logMutex);
    std::fprintf(stderr, "-- %s\n", text.c_str());
  }

  // ---- link state (mu held) -----------------------------------------------------------------
  void NewLinkLocked() {
    ++connection;
    haveLast = false;
    nextSequence = 1;
    // Drop what was meant for the old link; keep what a test queued for this new one.
    outgoing.erase(std::remove_if(outgoing.begin(), outgoing.end(),
                                  [this](const Outgoing& o) { return o.connection < connection; }),
                   outgoing.end());
    schedule.clear();
    model.NewLink();
    discardedBefore += discardedNow;
    discardedNow = 0;
    cv.notify_all();
  }

  // Messages and bytes go to the current link; with none up (a TCP client not yet accepted)
  // they wait for the next one.
  void EnqueueLocked(const Planned& p) {
    const std::uint64_t target = stream ? connection : connection + 1;
    switch (p.kind) {
      case Planned::kMessage:
        outgoing.push_back({target, false, p.message, {}});
        break;
      case Planned::kRaw:
        outgoing.push_back({target, true, {}, p.raw});
        break;
      case Planned::kDrop:
        DropLocked();
        break;
    }
    cv.notify_all();
  }

  void DropLocked() {
    if (options.pty) {
      NewLinkLocked();
    } else if (stream) {
      stream->Close();
    }
  }

  void PlanLocked(const std::vector<Planned>& plan) {
    const Clock::time_point now = Clock::now();
    for (const Planned& p : plan) {
      if (p.slot == 0) {
        EnqueueLocked(p);
        continue;
      }
      const auto delay = platform::Scaled(model.scenario.customer.thinkTimeMs * p.slot);
      schedule.push_back({now + delay, scheduleOrder++, connection, p, now});
    }
    cv.notify_all();
  }

  // ---- refusals (mu held) -------------------------------------------------------------------
  std::int32_t RefusalLocked(std::int32_t number) {
    std::int32_t status = 0;
    for (ActiveRefusal& a : refusals) {
      if (a.refusal.number != number) continue;
      ++a.seen;
      if (status == 0 && (a.refusal.occurrence == 0 || a.refusal.occurrence == a.seen))
        status = a.refusal.status;
    }
    return status;
  }

  // ---- frames -------------------------------------------------------------------------------
  void WriteAck(const std::shared_ptr<platform::ByteStream>& s, std::uint8_t sequence,
                std::int32_t status) {
    wire::Frame ack{wire::kKindAck, sequence, wire::EncodeStatus(status)};
    const std::string bytes = wire::EncodeFrame(ack);
    s->Write(bytes.data(), bytes.size());
  }

  void HandleFrame(const std::shared_ptr<platform::ByteStream>& s, const wire::Frame& frame) {
    if (frame.kind == wire::kKindAck) {
      std::lock_guard<std::mutex> lock(mu);
      if (awaitingAck && frame.sequence == awaitedSequence) {
        ackArrived = true;
        cv.notify_all();
      }
      return;
    }
    wire::Message m;
    const bool decoded = wire::DecodeMessage(frame.payload, &m);
    std::int32_t status = 0;
    bool silent = false;  // a message the scenario has the terminal never acknowledge
    std::vector<Planned> plan;
    std::uint64_t link = 0;
    {
      std::lock_guard<std::mutex> lock(mu);
      link = connection;
      if (IsRetransmissionLocked(frame)) {
        // Our acknowledgement came too late and the library sent the frame again: acknowledge
        // it again, but do not act twice.
        status = lastStatus;
        silent = lastSilent;
      } else {
        silent = decoded && model.scenario.faults.unacknowledged.count(m.number) > 0;
        lastSilent = silent;
        status = decoded ? RefusalLocked(m.number) : wire::kStatusMalformed;
        haveLast = true;
        lastSequence = frame.sequence;
        lastPayload = frame.payload;
        lastStatus = status;
        lastAt = Clock::now();
        if (decoded) {
          // Recorded and acted upon before the acknowledgement goes out, so that whoever the
          // acknowledgement releases sees the terminal's new state.
          received.push_back(m);
          if (status == 0 && !silent) {
            TerminalModel::Reaction reaction = model.Handle(m);
            if (reaction.cancelPending) schedule.clear();
            plan = std::move(reaction.plan);
          }
          cv.notify_all();
        }
      }
    }
    // Logged before the acknowledgement, so that it comes before the answers the
    // acknowledgement releases (the live view draws the screen in that order).
    if (decoded) Log(Direction::kReceived, m, status);
    if (!silent) WriteAck(s, frame.sequence, status);
    if (!plan.empty()) {
      std::lock_guard<std::mutex> lock(mu);
      // A link dropped in the meantime takes the answers with it.
      if (connection == link) PlanLocked(plan);
    }
  }

  // A frame that repeats the last one (sequence and content) is the library sending it again
  // because our acknowledgement came too late. A TCP connection is one library session, so
  // within it that is the only cause. A serial line shows no sessions: a new user starts its
  // sequence afresh and may well open with the same message, so there only a repeat in the
  // time a sender takes to retransmit counts.
  bool IsRetransmissionLocked(const wire::Frame& frame) const {
    if (!haveLast || frame.sequence != lastSequence || frame.payload != lastPayload) return false;
    if (!options.pty) return true;
    const auto elapsed = Clock::now() - lastAt;
    return elapsed >= std::chrono::milliseconds(wire::kAckTimeoutMs / 2) &&
           elapsed <=
               std::chrono::milliseconds(wire::kAckTimeoutMs * (wire::kMaxRetransmissions + 2));
  }

  // ---- threads ------------------------------------------------------------------------------
  void ReadLoop(const std::shared_ptr<platform::ByteStream>& s) {
    wire::FrameDecoder decoder;
    char buffer[4096];
    std::uint64_t linkAtStart;
    {
      std::lock_guard<std::mutex> lock(mu);
      linkAtStart = connection;
    }
    while (!stopping) {
      const long n = s->Read(buffer, sizeof buffer, kPollMs);
      if (n < 0) {
        if (!options.pty || stopping) return;
        // A pty reports an error while its other end is closed; wait for the next user.
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        continue;
      }
      if (n == 0) continue;
      {
        std::lock_guard<std::mutex> lock(mu);
        if (connection != linkAtStart) {
          // The link was dropped and taken up again (pty): start framing afresh.
          decoder = wire::FrameDecoder();
          linkAtStart = connection;
        }
      }
      decoder.Feed(buffer, static_cast<std::size_t>(n));
      wire::Frame frame;
      for (;;) {
        const bool got = decoder.Next(&frame);
        {
          // Counted before the frame is acted on, so whoever its answer releases sees it.
          std::lock_guard<std::mutex> lock(mu);
          discardedNow = decoder.DiscardedBytes();
        }
        if (!got) break;
        HandleFrame(s, frame);
      }
    }
  }

  void ServeLoop() {
    if (options.pty) {
      std::shared_ptr<platform::ByteStream> s;
      {
        std::lock_guard<std::mutex> lock(mu);
        s = stream;
      }
      ReadLoop(s);
      return;
    }
    while (!stopping) {
      platform::ByteStream* accepted = listener->Accept(kPollMs);
      if (!accepted) continue;
      std::shared_ptr<platform::ByteStream> s(accepted);
      {
        std::lock_guard<std::mutex> lock(mu);
        stream = s;
        NewLinkLocked();
      }
      Note(kConnectedNote);
      ReadLoop(s);
      s->Close();
      {
        std::lock_guard<std::mutex> lock(mu);
        if (stream == s) stream.reset();
        NewLinkLocked();
      }
      Note(kDisconnectedNote);
    }
  }

  void WriterLoop() {
    std::unique_lock<std::mutex> lock(mu);
    while (!stopping) {
      cv.wait(lock, [this] {
        return stopping || (!outgoing.empty() && outgoing.front().connection <= connection);
      });
      if (stopping) break;
      Outgoing o = std::move(outgoing.front());
      outgoing.pop_front();
      std::shared_ptr<platform::ByteStream> s = stream;
      if (o.connection != connection || !s) continue;
      if (o.raw) {
        lock.unlock();
        s->Write(o.bytes.data(), o.bytes.size());
        lock.lock();
        continue;
      }
      const wire::Frame frame{wire::kKindMessage, nextSequence, wire::EncodeMessage(o.message)};
      nextSequence = static_cast<std::uint8_t>(nextSequence + 1);
      const std::string bytes = wire::EncodeFrame(frame);
      awaitingAck = true;
      awaitedSequence = frame.sequence;
      ackArrived = false;
      lock.unlock();
      Log(Direction::kSent, o.message, 0);
      lock.lock();
      for (int attempt = 0; attempt <= wire::kMaxRetransmissions; ++attempt) {
        lock.unlock();
        const bool written = s->Write(bytes.data(), bytes.size());
        lock.lock();
        if (!written) break;
        const bool done = cv.wait_for(lock, std::chrono::milliseconds(wire::kAckTimeoutMs), [&] {
          return ackArrived || stopping || connection != o.connection;
        });
        if (done) break;
      }
      awaitingAck = false;
    }
  }

  void SchedulerLoop() {
    std::unique_lock<std::mutex> lock(mu);
    while (!stopping) {
      if (schedule.empty()) {
        cv.wait(lock);
        continue;
      }
      auto earliest =
          std::min_element(schedule.begin(), schedule.end(), [](const Action& a, const Action& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
          });
      if (earliest->due > Clock::now()) {
        // Copy the time: the wait releases the lock, and a new entry may move the vector.
        const auto due = earliest->due;
        cv.wait_until(lock, due);
        continue;
      }
      Action action = std::move(*earliest);
      schedule.erase(earliest);
      if (action.connection != connection) continue;
      if (answerDelays.size() == kKeptAnswerDelays) answerDelays.pop_front();
      answerDelays.push_back({action.plannedAt, action.due});
      EnqueueLocked(action.planned);
    }
  }

  // ---- scenario -----------------------------------------------------------------------------
  bool Load(const std::string& json, std::string* error) {
    Scenario s;
    if (!ParseScenario(json, &s, error)) return false;
    std::lock_guard<std::mutex> lock(mu);
    refusals.clear();
    for (const Refusal& r : s.faults.refusals) refusals.push_back({r, 0});
    model.Load(std::move(s));
    return true;
  }
};

PinpadSimulator::PinpadSimulator(PinpadOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {
  // The built-in default scenario always parses; a named one is loaded by Start.
  std::string ignored;
  impl_->Load(BuiltInScenarioJson("visa-swipe"), &ignored);
}

PinpadSimulator::~PinpadSimulator() { Stop(); }

bool PinpadSimulator::Start(std::string* error) {
  std::string scratch;
  if (!error) error = &scratch;
  if (impl_->started) {
    *error = "already started";
    return false;
  }
  if (!impl_->options.scenario.empty() && !LoadScenario(impl_->options.scenario, error))
    return false;
  if (impl_->options.pty) {
    std::string slave;
    platform::ByteStream* master = platform::OpenPseudoTerminal(&slave, error);
    if (!master) return false;
    // Holding the slave side open keeps reads of the master from failing while no library
    // has the device open; it is never read, so the library gets every byte.
    platform::ByteStream* keeper = platform::OpenSerial(slave, 115200, error);
    if (!keeper) {
      delete master;
      return false;
    }
    impl_->stream.reset(master);
    impl_->ptySlaveKeeper.reset(keeper);
    impl_->ptyPath = slave;
    impl_->connection = 1;
  } else {
    platform::Listener* l = platform::ListenTcp(impl_->options.host, impl_->options.port, error);
    if (!l) return false;
    impl_->listener.reset(l);
  }
  impl_->stopping = false;
  impl_->started = true;
  impl_->serveThread = std::thread([this] { impl_->ServeLoop(); });
  impl_->writerThread = std::thread([this] { impl_->WriterLoop(); });
  impl_->schedulerThread = std::thread([this] { impl_->SchedulerLoop(); });
  return true;
}

void PinpadSimulator::Stop() {
  if (!impl_->started) return;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->stopping = true;
    impl_->cv.notify_all();
    if (impl_->listener) impl_->listener->Close();
    if (impl_->stream) impl_->stream->Close();
  }
  if (impl_->serveThread.joinable()) impl_->serveThread.join();
  if (impl_->writerThread.joinable()) impl_->writerThread.join();
  if (impl_->schedulerThread.joinable()) impl_->schedulerThread.join();
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->stream.reset();
  impl_->ptySlaveKeeper.reset();
  impl_->listener.reset();
  impl_->started = false;
}

int PinpadSimulator::port() const { return impl_->listener ? impl_->listener->Port() : 0; }

std::string PinpadSimulator::ptyPath() const { return impl_->ptyPath; }

bool PinpadSimulator::LoadScenario(const std::string& nameOrPath, std::string* error) {
  std::string scratch;
  if (!error) error = &scratch;
  if (const char* json = BuiltInScenarioJson(nameOrPath)) return impl_->Load(json, error);
  std::ifstream in(nameOrPath, std::ios::binary);
  if (!in) {
    *error = "no built-in scenario and no readable file named " + nameOrPath;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (!impl_->Load(text.str(), error)) {
    *error = nameOrPath + ": " + *error;
    return false;
  }
  return true;
}

bool PinpadSimulator::LoadScenarioJson(const std::string& json, std::string* error) {
  return impl_->Load(json, error);
}

std::vector<wire::Message> PinpadSimulator::Received() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->received;
}

void PinpadSimulator::ClearReceived() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->received.clear();
}

bool PinpadSimulator::WaitForMessage(int number, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(impl_->mu);
  return impl_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    for (const wire::Message& m : impl_->received)
      if (m.number == number) return true;
    return false;
  });
}

std::string PinpadSimulator::Variable(const std::string& id) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->model.state.Variable(id);
}

void PinpadSimulator::SetVariable(const std::string& id, const std::string& value) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->model.state.SetVariable(id, value);
}

std::string PinpadSimulator::Config(const std::string& group, const std::string& index) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->model.state.Config(group, index);
}

void PinpadSimulator::SetConfig(const std::string& group, const std::string& index,
                                const std::string& value) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->model.state.SetConfig(group, index, value);
}

std::string PinpadSimulator::File(const std::string& name) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->model.state.File(name);
}

bool PinpadSimulator::HasFile(const std::string& name) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->model.state.HasFile(name);
}

std::string PinpadSimulator::Display() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->model.state.display;
}

std::vector<PinpadSimulator::AnswerDelay> PinpadSimulator::AnswerDelays() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return {impl_->answerDelays.begin(), impl_->answerDelays.end()};
}

void PinpadSimulator::ClearAnswerDelays() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->answerDelays.clear();
}

void PinpadSimulator::RefuseMessage(int number, int status, int occurrence) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->refusals.push_back({Refusal{number, status, occurrence}, 0});
}

void PinpadSimulator::ClearFaults() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->refusals.clear();
  impl_->model.scenario.faults = FaultSpec();
}

void PinpadSimulator::DropLink() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->DropLocked();
}

void PinpadSimulator::SendRaw(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->EnqueueLocked({Planned::kRaw, 0, {}, bytes});
}

void PinpadSimulator::SendMessage(const wire::Message& message) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->EnqueueLocked({Planned::kMessage, 0, message, {}});
}

std::size_t PinpadSimulator::DiscardedBytes() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->discardedBefore + impl_->discardedNow;
}

bool PinpadSimulator::Act(const CustomerAct& act, std::string* error) {
  std::string scratch;
  if (!error) error = &scratch;
  std::lock_guard<std::mutex> lock(impl_->mu);
  if (!impl_->options.interactive) {
    *error = "the scenario plays the customer (start the simulator interactive)";
    return false;
  }
  if (act.kind == CustomerAct::kDropLink) {
    if (!impl_->options.pty && !impl_->stream) {
      *error = "no library is connected";
      return false;
    }
    impl_->DropLocked();
    return true;
  }
  TerminalModel::Reaction reaction;
  if (!impl_->model.Act(act, &reaction, error)) return false;
  if (reaction.cancelPending) impl_->schedule.clear();
  impl_->PlanLocked(reaction.plan);
  return true;
}

CustomerWait PinpadSimulator::Waiting() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->model.Waiting();
}

std::string PinpadSimulator::ScenarioName() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->model.scenario.name;
}

const PinpadOptions& PinpadSimulator::options() const { return impl_->options; }

std::vector<std::string> BuiltInScenarioNames() { return BuiltInNames(); }

}  // namespace zt::sim

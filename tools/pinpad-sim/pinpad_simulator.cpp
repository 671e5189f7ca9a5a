// The simulator's link and dispatch: accepts one library connection at a time (or serves a
// pseudo-terminal), acknowledges every message frame, answers immediate messages at once,
// and plays the customer's side of prompts after the scenario's think time.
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
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "emv_data.h"
#include "message_journal.h"
#include "platform/platform.h"
#include "prompt_answers.h"
#include "scenario.h"
#include "terminal/message_catalogue.h"
#include "terminal_state.h"

namespace zt::sim {
namespace {

using Clock = std::chrono::steady_clock;

// How long one read or accept blocks before the thread looks whether it should stop.
constexpr int kPollMs = 100;
// Answer statuses of variable and configuration reads (208, 324).
constexpr const char* kReadFound = "0";
constexpr const char* kReadAbsent = "1";
// Reason code of the offline answer when the request names none.
constexpr const char* kDefaultReasonCode = "0000";
// Destination of the new-transaction answer (82).
constexpr const char* kNewTransactionDestination = "0";
// Button element kind of a form request (176).
constexpr const char* kFormButton = "B";
constexpr const char* kFormText = "T";
// Error code of a customer who cancels on the terminal during the EMV dialogue.
constexpr const char* kEmvCancelCode = "CAN";
// P2PE track variables filled by a card read.
constexpr const char* kP2peTrackVariables[] = {"000406", "000407", "000411"};
// Garbage the "garbageBefore" fault sends: a false frame start, a stray marker and noise.
const std::string kGarbage("\x02\x5A\x4D\x07junk\x03\xFF\x00\x02\x02", 13);

std::string StatusOf(bool found) { return found ? kReadFound : kReadAbsent; }

const std::string& ValueOr(const wire::Message& m, int id, const std::string& fallback) {
  const std::string* v = m.Find(id);
  return v ? *v : fallback;
}

std::string TagValueOf(const wire::Message& m, std::uint32_t tag) {
  for (const wire::Tag& t : m.tags)
    if (t.tag == tag) return t.value;
  return "";
}

}  // namespace

struct PinpadSimulator::Impl {
  explicit Impl(PinpadOptions o) : options(std::move(o)) {}

  // What a handled message makes the terminal do next: entries of `slot` 0 go out at once,
  // the others after `slot` think times.
  struct Planned {
    enum Kind { kMessage, kRaw, kDrop } kind;
    int slot;
    wire::Message message;
    std::string raw;
  };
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
  };

  PinpadOptions options;

  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::atomic<bool> stopping{false};
  bool started = false;

  // Terminal and scenario.
  TerminalState state;
  Scenario scenario;
  struct ActiveRefusal {
    Refusal refusal;
    int seen = 0;
  };
  std::vector<ActiveRefusal> refusals;
  std::vector<wire::Message> received;

  // Transaction in progress.
  TransactionFacts facts;
  bool cardInserted = false;
  bool awaiting3304 = false;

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
  Clock::time_point lastAt;

  // Outgoing messages (stop-and-wait) and the customer's delayed actions.
  std::deque<Outgoing> outgoing;
  std::uint8_t nextSequence = 1;
  bool awaitingAck = false;
  std::uint8_t awaitedSequence = 0;
  bool ackArrived = false;
  std::vector<Action> schedule;
  std::uint64_t scheduleOrder = 0;

  std::thread serveThread, writerThread, schedulerThread;

  // ---- logging ------------------------------------------------------------------------------
  std::mutex logMutex;
  void Log(Direction d, const wire::Message& m, std::int32_t status) {
    if (options.journalPath.empty() && !options.logToStderr) return;
    std::lock_guard<std::mutex> lock(logMutex);
    if (!options.journalPath.empty())
      platform::AppendToFile(options.journalPath, JournalLine(d, m, status) + "\n");
    if (options.logToStderr) std::fprintf(stderr, "%s\n", HumanLine(d, m, status).c_str());
  }
  void Note(const std::string& text) {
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
    awaiting3304 = false;
    cardInserted = false;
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
      const auto delay = platform::Scaled(scenario.customer.thinkTimeMs * p.slot);
      schedule.push_back({now + delay, scheduleOrder++, connection, p});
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

  // ---- the customer's side of a step (mu held) ----------------------------------------------
  // Adds the answers of `step` at `slot` unless a fault takes the step; false when the
  // transaction goes no further.
  bool PlayStep(std::vector<Planned>* plan, Step step, int slot,
            const std::vector<wire::Message>& answers) {
    const FaultSpec& f = scenario.faults;
    if (f.dropLinkAt == step) {
      plan->push_back({Planned::kDrop, slot, {}, {}});
      return false;
    }
    if (f.noAnswer.count(step)) return false;
    const bool inPlaceOf = step == Step::k3302 || step == Step::k3303 || step == Step::k3305;
    if (f.removeCardAt == step && inPlaceOf) {
      plan->push_back({Planned::kMessage, slot, CardStatus(kCardRemoved), {}});
      cardInserted = false;
      return false;
    }
    if (f.garbageBefore.count(step)) plan->push_back({Planned::kRaw, slot, {}, kGarbage});
    for (const wire::Message& m : answers) plan->push_back({Planned::kMessage, slot, m, {}});
    Extras(plan, StepName(step), slot);
    if (f.removeCardAt == step) {
      plan->push_back({Planned::kMessage, slot + 1, CardStatus(kCardRemoved), {}});
      cardInserted = false;
      return false;
    }
    return true;
  }

  void Extras(std::vector<Planned>* plan, const std::string& after, int slot) {
    for (const ExtraMessage& e : scenario.extraMessages)
      if (e.after == after) plan->push_back({Planned::kMessage, slot, e.message, {}});
  }

  std::string CancelExit(Step step) const {
    auto it = scenario.faults.cancel.find(step);
    return it == scenario.faults.cancel.end() ? std::string(kExitOk) : it->second;
  }

  wire::Message Early3305(const std::string& errorCode, const std::string& decision) const {
    wire::Message m;
    m.number = kMsgEmv3305;
    m.params = {{kP3305ResStatus, "00"}, {kP3305ResPacketNumber, "0"},
                {kP3305ResPacketType, "0"}};
    m.tags = Tags3305Early(scenario, facts, errorCode, decision);
    return m;
  }

  // 33.02 and 33.03 (or what the terminal sends in their place), from `slot` on.
  void EmvDialogue(std::vector<Planned>* plan, int slot) {
    const CardSpec& c = scenario.card;
    awaiting3304 = false;
    wire::Message first;
    if (!c.errorCode.empty() && c.errorAt == Step::k3302) {
      first = Early3305(c.errorCode, "");
    } else if (scenario.faults.cancel.count(Step::k3302)) {
      first = Early3305(kEmvCancelCode, "");
    } else {
      first.number = kMsgEmv3302;
      first.params = {{kP3302ResStatus, "00"}, {kP3302ResPacketNumber, "0"},
                      {kP3302ResPacketType, "0"}};
      first.tags = Tags3302(scenario, facts);
    }
    if (!PlayStep(plan, Step::k3302, slot, {first}) || first.number != kMsgEmv3302) return;
    awaiting3304 = true;
    wire::Message second;
    if (!c.offlineDecision.empty()) {
      second = Early3305("", c.offlineDecision);
    } else if (!c.errorCode.empty() && c.errorAt == Step::k3303) {
      second = Early3305(c.errorCode, "");
    } else if (scenario.faults.cancel.count(Step::k3303)) {
      // The customer pressed cancel on the terminal: a new-transaction message.
      second.number = kMsgNewTransaction;
      second.params = {{kP10ResDestination, kNewTransactionDestination}};
    } else if (c.skip3303) {
      return;
    } else {
      second.number = kMsgEmv3303;
      second.params = {{kP3303ReqStatus, "00"}, {kP3303ReqPacketNumber, "0"},
                       {kP3303ReqPacketType, "0"}};
      second.tags = Tags3303(scenario, facts);
    }
    if (!PlayStep(plan, Step::k3303, slot + 1, {second})) {
      awaiting3304 = false;
      return;
    }
    if (second.number != kMsgEmv3303) awaiting3304 = false;
  }

  void QuickChipResult(std::vector<Planned>* plan, int slot) {
    wire::Message m;
    m.number = kMsgEmv3305;
    m.params = {{kP3305ResStatus, "00"}, {kP3305ResPacketNumber, "0"},
                {kP3305ResPacketType, "0"}};
    m.tags = Tags3305QuickChip(scenario, facts);
    if (!PlayStep(plan, Step::k3305, slot, {m})) return;
    // At the contact reader the customer then takes the card out.
    if (scenario.card.kind == CardKind::kQuickChip && cardInserted) {
      plan->push_back({Planned::kMessage, slot + 1, CardStatus(kCardRemoved), {}});
      cardInserted = false;
    }
  }

  // ---- messages from the library (mu held) --------------------------------------------------
  std::vector<Planned> HandleLocked(const wire::Message& m) {
    std::vector<Planned> plan;
    auto answer = [&plan](wire::Message reply) {
      plan.push_back({Planned::kMessage, 0, std::move(reply), {}});
    };
    static const std::string kEmpty;
    switch (m.number) {
      case kMsgOffline: {
        // The transaction is over: whatever the customer was still going to do is moot.
        schedule.clear();
        awaiting3304 = false;
        wire::Message r;
        r.number = kMsgOffline;
        const std::string& reason = ValueOr(m, kP00ReqReasonCode, kEmpty);
        r.params = {{kP00ResReasonCode, reason.empty() ? kDefaultReasonCode : reason}};
        answer(r);
        break;
      }
      case kMsgNewTransaction: {
        wire::Message r;
        r.number = kMsgNewTransaction;
        const std::string& clear = ValueOr(m, kP10ReqClearLineDisplay, kEmpty);
        if (!clear.empty()) r.params.push_back({kP10ReqClearLineDisplay, clear});
        r.params.push_back({kP10ResDestination, kNewTransactionDestination});
        answer(r);
        break;
      }
      case kMsgAmount:
        facts.amountDigits = ValueOr(m, kP13ReqAmount, kEmpty);
        break;
      case kMsgUnitData: {
        const TerminalSpec& id = state.identity();
        wire::Message r;
        r.number = kMsgUnitData;
        r.params = {{kP07ResDevice, id.model},
                    {kP07ResUnitSerialNumber, id.unitSerial},
                    {kP07ResApplicationVersion, id.appVersion},
                    {kP07ResManufacturingSerialNumber, id.manufacturingSerial},
                    {kP07ResEmvDcKernelType, id.kernelType}};
        answer(r);
        break;
      }
      case kMsgTerminalIdentity:
        answer(IdentityMessage());
        break;
      case kMsgSetVariable:
        state.SetVariable(ValueOr(m, kP28ReqVariableId, kEmpty),
                          ValueOr(m, kP28ReqVariableData, kEmpty));
        break;
      case kMsgGetVariable: {
        const std::string& id = ValueOr(m, kP29ReqVariableId, kEmpty);
        wire::Message r;
        r.number = kMsgGetVariable;
        r.params = {{kP29ResStatus, StatusOf(state.HasVariable(id))},
                    {kP29ResVariableId, id},
                    {kP29ResVariableData, state.Variable(id)}};
        answer(r);
        break;
      }
      case kMsgConfigWrite:
        state.SetConfig(ValueOr(m, kP60ReqGroupNum, kEmpty), ValueOr(m, kP60ReqIndexNum, kEmpty),
                        ValueOr(m, kP60ReqDataConfigParameter, kEmpty));
        break;
      case kMsgConfigRead: {
        const std::string& group = ValueOr(m, kP61ReqGroupNum, kEmpty);
        const std::string& index = ValueOr(m, kP61ReqIndexNum, kEmpty);
        wire::Message r;
        r.number = kMsgConfigRead;
        r.params = {{kP61ResStatus, StatusOf(state.HasConfig(group, index))},
                    {kP61ResGroupNum, group},
                    {kP61ResIndexNum, index},
                    {kP61ResDataConfigParameter, state.Config(group, index)}};
        answer(r);
        break;
      }
      case kMsgFileWrite: {
        const TerminalState::PacketResult result = state.AcceptFilePacket(
            ValueOr(m, kP62ReqPacketType, kEmpty), ValueOr(m, kP62ReqSegmentNumber, kEmpty),
            ValueOr(m, kP62ReqFileName, kEmpty), ValueOr(m, kP62ReqData, kEmpty));
        wire::Message r;
        r.number = kMsgFileWrite;
        r.params = {{kP62ResStatus, result.status},
                    {kP62ResFileLength, std::to_string(result.length)}};
        answer(r);
        break;
      }
      case kMsgForm:
        HandleForm(m, &plan);
        break;
      case kMsgNumericInput: {
        state.display = "Enter ZIP";
        const std::string exit = CancelExit(Step::kZip);
        PlayStep(&plan, Step::kZip, 1, {NumericInputAnswer(scenario, exit)});
        break;
      }
      case kMsgPinEntry: {
        state.display = "Enter PIN";
        const std::string exit = CancelExit(Step::kPin);
        PlayStep(&plan, Step::kPin, 1,
             {PinAnswer(scenario, exit, ValueOr(m, kP31ReqAccountNumber, kEmpty), facts.counter)});
        break;
      }
      case kMsgCardRead:
      case kMsgCardReadSecondForm:
        HandleCardRead(m, &plan);
        break;
      case kMsgRestart:
        schedule.clear();
        cardInserted = false;
        awaiting3304 = false;
        break;
      case kMsgEmv3300:
        if (cardInserted && IsContactChip(scenario.card)) EmvDialogue(&plan, 1);
        break;
      case kMsgEmv3301: {
        wire::Message r;
        r.number = kMsgEmv3301;
        if (IsContactChip(scenario.card)) {
          r.params.push_back({kP3301ResChipCard, "I"});
          cardInserted = true;
        }
        answer(r);
        break;
      }
      case kMsgEmv3304:
        if (awaiting3304) {
          awaiting3304 = false;
          wire::Message r;
          if (scenario.faults.cancel.count(Step::k3305)) {
            r = Early3305(kEmvCancelCode, "");
          } else {
            r.number = kMsgEmv3305;
            r.params = {{kP3305ResStatus, "00"}, {kP3305ResPacketNumber, "0"},
                        {kP3305ResPacketType, "0"}};
            r.tags = Tags3305(scenario, facts, TagValueOf(m, kTag8AAuthResponseCode));
          }
          PlayStep(&plan, Step::k3305, 1, {r});
        }
        break;
      default:
        break;
    }
    Extras(&plan, std::to_string(m.number), 1);
    return plan;
  }

  wire::Message IdentityMessage() const {
    const TerminalSpec& id = state.identity();
    wire::Message r;
    r.number = kMsgTerminalIdentity;
    r.params = {{kP58ResSerialNumber, id.manufacturingSerial},
                {kP58ResMacAddress, id.macAddress},
                {kP58ResIpAddress, id.ipAddress}};
    return r;
  }

  void HandleForm(const wire::Message& m, std::vector<Planned>* plan) {
    // Elements come as repeated (kind, id, value) triples; the text elements are what the
    // screen shows, a button makes the customer press one.
    std::vector<const std::string*> kinds, values;
    for (const wire::Param& p : m.params) {
      if (p.id == kP24ReqElementKind) kinds.push_back(&p.value);
      if (p.id == kP24ReqElementValue) values.push_back(&p.value);
    }
    bool buttons = false;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (*kinds[i] == kFormButton) buttons = true;
      if (*kinds[i] == kFormText && i < values.size()) state.display = *values[i];
    }
    if (buttons) PlayStep(plan, Step::kForm, 1, {FormAnswer(scenario, CancelExit(Step::kForm))});
  }

  void HandleCardRead(const wire::Message& m, std::vector<Planned>* plan) {
    const bool secondForm = m.number == kMsgCardReadSecondForm;
    static const std::string kEmpty;
    state.display = ValueOr(m, secondForm ? kP87ReqPromptText : kP23ReqPromptText, kEmpty);
    const std::string exit = CancelExit(Step::kCardRead);
    const CardSpec& card = scenario.card;
    ++facts.counter;
    const bool read = exit == kExitOk;
    if (read) {
      cardInserted = IsContactChip(card);
      if (!IsEmvCard(card))
        for (int i = 0; i < 3; ++i)
          state.SetVariable(kP2peTrackVariables[i], EncryptedTrackVariable(card, i + 1));
    }
    if (!PlayStep(plan, Step::kCardRead, 1, {CardReadAnswer(scenario, secondForm, exit)}) || !read)
      return;
    if (card.kind == CardKind::kContactless) EmvDialogue(plan, 2);
    if (card.kind == CardKind::kQuickChip || card.kind == CardKind::kQuickChipContactless)
      QuickChipResult(plan, 2);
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
    std::vector<Planned> plan;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (IsRetransmissionLocked(frame)) {
        // Our acknowledgement came too late and the library sent the frame again: acknowledge
        // it again, but do not act twice.
        status = lastStatus;
      } else {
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
          if (status == 0) plan = HandleLocked(m);
          cv.notify_all();
        } else {
          plan.clear();
        }
      }
    }
    WriteAck(s, frame.sequence, status);
    if (decoded) Log(Direction::kReceived, m, status);
    if (!plan.empty()) {
      std::lock_guard<std::mutex> lock(mu);
      PlanLocked(plan);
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
           elapsed <= std::chrono::milliseconds(wire::kAckTimeoutMs *
                                                (wire::kMaxRetransmissions + 2));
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
      while (decoder.Next(&frame)) HandleFrame(s, frame);
      std::lock_guard<std::mutex> lock(mu);
      discardedNow = decoder.DiscardedBytes();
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
      Note("library connected");
      ReadLoop(s);
      s->Close();
      {
        std::lock_guard<std::mutex> lock(mu);
        if (stream == s) stream.reset();
        NewLinkLocked();
      }
      Note("library disconnected");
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
      auto earliest = std::min_element(schedule.begin(), schedule.end(),
                                       [](const Action& a, const Action& b) {
                                         return a.due != b.due ? a.due < b.due : a.order < b.order;
                                       });
      if (earliest->due > Clock::now()) {
        cv.wait_until(lock, earliest->due);
        continue;
      }
      Action action = std::move(*earliest);
      schedule.erase(earliest);
      if (action.connection == connection) EnqueueLocked(action.planned);
    }
  }

  // ---- scenario -----------------------------------------------------------------------------
  bool Load(const std::string& json, std::string* error) {
    Scenario s;
    if (!ParseScenario(json, &s, error)) return false;
    std::lock_guard<std::mutex> lock(mu);
    scenario = std::move(s);
    state.Apply(scenario.terminal);
    refusals.clear();
    for (const Refusal& r : scenario.faults.refusals) refusals.push_back({r, 0});
    cardInserted = false;
    awaiting3304 = false;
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
    platform::Listener* l =
        platform::ListenTcp(impl_->options.host, impl_->options.port, error);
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

int PinpadSimulator::port() const {
  return impl_->listener ? impl_->listener->Port() : 0;
}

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
  return impl_->state.Variable(id);
}

void PinpadSimulator::SetVariable(const std::string& id, const std::string& value) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->state.SetVariable(id, value);
}

std::string PinpadSimulator::Config(const std::string& group, const std::string& index) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->state.Config(group, index);
}

void PinpadSimulator::SetConfig(const std::string& group, const std::string& index,
                                const std::string& value) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->state.SetConfig(group, index, value);
}

std::string PinpadSimulator::File(const std::string& name) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->state.File(name);
}

bool PinpadSimulator::HasFile(const std::string& name) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->state.HasFile(name);
}

std::string PinpadSimulator::Display() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->state.display;
}

void PinpadSimulator::RefuseMessage(int number, int status, int occurrence) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->refusals.push_back({Refusal{number, status, occurrence}, 0});
}

void PinpadSimulator::ClearFaults() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->refusals.clear();
  impl_->scenario.faults = FaultSpec();
}

void PinpadSimulator::DropLink() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->DropLocked();
}

void PinpadSimulator::SendRaw(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->EnqueueLocked({Impl::Planned::kRaw, 0, {}, bytes});
}

void PinpadSimulator::SendMessage(const wire::Message& message) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->EnqueueLocked({Impl::Planned::kMessage, 0, message, {}});
}

std::size_t PinpadSimulator::DiscardedBytes() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->discardedBefore + impl_->discardedNow;
}

std::vector<std::string> BuiltInScenarioNames() { return BuiltInNames(); }

}  // namespace zt::sim

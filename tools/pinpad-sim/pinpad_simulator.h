// The PIN pad simulator: the terminal end of the link (docs/terminal-protocol.md), holding a
// terminal's state and playing the customer's side from a scenario (docs/pinpad-simulator.md).
// zt-pinpad-sim wraps it as a program; tests run it in-process on a free port.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "customer_acts.h"
#include "message_journal.h"
#include "terminal_library/wire_protocol.h"

namespace zt::sim {

// Told about everything that passes the link, for a live view (the web page). Called on the
// simulator's threads, never while it holds its lock, so it may ask the simulator back; it
// should return quickly.
class PinpadObserver {
 public:
  virtual ~PinpadObserver() = default;
  // A message received (with the status acknowledged) or about to be sent (status 0).
  virtual void MessageSeen(Direction direction, const wire::Message& message,
                           std::int32_t status) = 0;
  // A library connected (true) or its connection ended (false); TCP only.
  virtual void LinkChanged(bool up) = 0;
};

struct PinpadOptions {
  std::string host = "127.0.0.1";
  int port = 12000;                     // 0 picks a free port (tests)
  bool pty = false;                     // serve a pseudo-terminal instead of TCP
  std::string scenario = "visa-swipe";  // built-in name, or path of a JSON file
  std::string journalPath;   // one JSON line per message received and sent, card data masked
  bool logToStderr = false;  // one line per message on stderr, card data masked (the program)
  // The customer's acts come from Act() instead of the scenario (docs/pinpad-simulator.md).
  bool interactive = false;
  PinpadObserver* observer = nullptr;  // must outlive the simulator
};

// Status a refusal fault acknowledges with when none is given (any negative status will do).
constexpr int kRefusedStatus = -10;

class PinpadSimulator {
 public:
  explicit PinpadSimulator(PinpadOptions options);
  ~PinpadSimulator();
  PinpadSimulator(const PinpadSimulator&) = delete;
  PinpadSimulator& operator=(const PinpadSimulator&) = delete;

  // Binds and starts serving in background threads; false with `error` set on failure.
  bool Start(std::string* error);
  void Stop();
  int port() const;             // the bound TCP port
  std::string ptyPath() const;  // the pseudo-terminal's device path (pty mode)
  const PinpadOptions& options() const;

  // Replaces the scenario: a built-in name or the JSON text/file of docs/pinpad-simulator.md.
  bool LoadScenario(const std::string& nameOrPath, std::string* error);
  bool LoadScenarioJson(const std::string& json, std::string* error);

  // What the library sent, in order (every message received, after acknowledgement).
  std::vector<wire::Message> Received() const;
  void ClearReceived();
  // Waits up to timeoutMs (real time) until a message of `number` has been received.
  bool WaitForMessage(int number, int timeoutMs) const;

  // Terminal state.
  std::string Variable(const std::string& id) const;
  void SetVariable(const std::string& id, const std::string& value);
  std::string Config(const std::string& group, const std::string& index) const;
  void SetConfig(const std::string& group, const std::string& index, const std::string& value);
  // A file written with message 62, reassembled and unescaped; "" when absent.
  std::string File(const std::string& name) const;
  bool HasFile(const std::string& name) const;
  std::string Display() const;  // the last prompt or message line shown

  // The think time given to each answer that went out late: from the message that caused it to
  // the moment it was due. One message may cause several (a card read brings the card, then the
  // chip's requests), so the spans can overlap. The latest 4096 are kept (benchmarks read them).
  struct AnswerDelay {
    std::chrono::steady_clock::time_point from, due;
  };
  std::vector<AnswerDelay> AnswerDelays() const;
  void ClearAnswerDelays();

  // Faults: refuse the `occurrence`-th (1-based; 0 = every) message `number` with `status`.
  void RefuseMessage(int number, int status, int occurrence = 0);
  void ClearFaults();
  // Drops the connection at once (the library sees the link go). A serial line cannot signal
  // a drop: in pty mode the link state and everything not yet sent are forgotten instead.
  void DropLink();
  // Sends raw bytes on the link (garbage tests).
  void SendRaw(const std::string& bytes);
  // Sends one unsolicited message to the library (tests of the decoder).
  void SendMessage(const wire::Message& message);
  // Bytes skipped so far while resynchronising after garbage from the library's side.
  std::size_t DiscardedBytes() const;

  // Interactive mode: the customer acts (presents a card, types a PIN, presses cancel ...).
  // False with `error` when the act does not fit what the terminal waits for.
  bool Act(const CustomerAct& act, std::string* error);
  // What the terminal waits for from the customer, and where the card is.
  CustomerWait Waiting() const;
  // The scenario's name (its terminal and faults apply in interactive mode too).
  std::string ScenarioName() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Names of the built-in scenarios.
std::vector<std::string> BuiltInScenarioNames();

}  // namespace zt::sim

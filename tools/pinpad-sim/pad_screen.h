// What the simulated PIN pad's screen shows, followed from the messages as they pass the link:
// the running total lines, the amount, the prompt or form on screen, the last message line,
// the EMV dialogue's progress and where the card is. The web page draws it. Thread-safe.
#pragma once

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "customer_acts.h"
#include "message_journal.h"
#include "terminal_library/wire_protocol.h"

namespace zt::sim {

class PadScreen {
 public:
  void Seen(Direction direction, const wire::Message& message);
  void LinkChanged(bool up);

  // The screen as JSON (docs/pinpad-simulator.md, "The web page"). `wait` says what the
  // terminal waits for from the customer; a chip card's own PIN prompt shows only there.
  nlohmann::json Snapshot(const CustomerWait& wait) const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Button {
    std::string id, label;
  };
  // The screen's main area: a prompt (card, pin, zip, form) or a line of text (message).
  struct Main {
    Main() = default;
    Main(std::string k, std::string t, std::vector<std::string> x = {}, bool w = false)
        : kind(std::move(k)), title(std::move(t)), texts(std::move(x)), waiting(w) {}
    std::string kind = "idle";
    std::string title;
    std::vector<std::string> texts;
    std::vector<Button> buttons;
    bool waiting = false;  // the prompt waits for the customer
    Clock::time_point since = Clock::now();
  };

  void Show(Main main);
  void Received(const wire::Message& m);
  void Sent(const wire::Message& m);

  mutable std::mutex mu_;
  bool linkUp_ = false;
  std::string model_;
  std::string amount_;
  std::vector<std::string> totalLines_ = std::vector<std::string>(4);
  Main main_;
  std::string emv_;   // progress or outcome of the EMV dialogue
  std::string card_;  // how the last card was read, or that it left the reader
};

// "000003120" -> "31.20"; a text that is not all digits is returned as it is.
std::string AmountFromDigits(const std::string& digits);

}  // namespace zt::sim

// The simulated terminal's behaviour: what it does with each message from the library, and
// what the customer and card do next, as the scenario says. It only decides; the simulator
// sends the answers and keeps the time. Not locked: the simulator guards it.
#pragma once

#include <string>
#include <vector>

#include "customer_acts.h"
#include "emv_data.h"
#include "scenario.h"
#include "terminal_library/wire_protocol.h"
#include "terminal_state.h"

namespace zt::sim {

// Something the terminal does: send a message, send raw bytes, or drop the link, `slot`
// think times from now (slot 0: at once, right behind the acknowledgement).
struct Planned {
  enum Kind { kMessage, kRaw, kDrop } kind;
  int slot;
  wire::Message message;
  std::string raw;
};

class TerminalModel {
 public:
  struct Reaction {
    bool cancelPending = false;  // the transaction is over: drop the customer's pending acts
    std::vector<Planned> plan;
  };

  // Acts on one accepted message from the library.
  Reaction Handle(const wire::Message& m);
  // Takes a scenario in: its terminal identity, configuration and variables apply at once.
  void Load(Scenario s);
  // A new link: no card is in the reader and no dialogue is open.
  void NewLink();
  // The terminal identity message (58).
  wire::Message IdentityMessage() const;

  // Interactive mode: prompts wait for Act() (a person at the web page) instead of being
  // answered from the scenario, whose terminal, think time and faults still apply.
  bool interactive = false;
  // Answers what waits with the customer's act; false with `error` when the act does not fit
  // (nothing asks for it, or its digits or button are not what the prompt takes).
  bool Act(const CustomerAct& act, Reaction* reaction, std::string* error);
  CustomerWait Waiting() const;

  TerminalState state;
  Scenario scenario;

 private:
  bool PlayStep(std::vector<Planned>* plan, Step step, int slot,
                const std::vector<wire::Message>& answers);
  void Extras(std::vector<Planned>* plan, const std::string& after, int slot);
  std::string CancelExit(Step step) const;
  wire::Message Early3305(const std::string& errorCode, const std::string& decision) const;
  void EmvDialogue(std::vector<Planned>* plan, int slot);
  void QuickChipResult(std::vector<Planned>* plan, int slot);
  void HandleForm(const wire::Message& m, std::vector<Planned>* plan);
  void HandleCardRead(const wire::Message& m, std::vector<Planned>* plan);
  void AnswerCardRead(bool secondForm, const std::string& exit, int slot,
                      std::vector<Planned>* plan);
  void StartEmvDialogue(std::vector<Planned>* plan, int slot);

  // The prompt an interactive customer has yet to answer.
  struct Wait {
    Awaited what = Awaited::kNothing;
    bool secondForm = false;           // card read of message 87
    std::string account;               // PIN entry's account number
    std::vector<std::string> buttons;  // visible button ids of a form
    int minDigits = 0, maxDigits = 0;  // numeric input
  };
  Wait wait_;
  // Starts waiting for `what` (whatever waited before is over).
  Wait& Await(Awaited what) {
    wait_ = {};
    wait_.what = what;
    return wait_;
  }

  TransactionFacts facts_;
  bool cardInserted_ = false;  // a contact chip card sits in the reader
  bool awaiting3304_ = false;  // 33.02 went out; the host's 33.04 gets the final 33.05
};

}  // namespace zt::sim

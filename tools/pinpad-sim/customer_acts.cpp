// The interactive customer's acts: each answers the prompt the terminal waits for, as the
// scenario's customer would have, only when the person chooses to.
#include "customer_acts.h"

#include "prompt_answers.h"
#include "terminal_model.h"

namespace zt::sim {
namespace {

// Error code of a customer who cancels on the terminal during the EMV dialogue.
constexpr const char* kEmvCancelCode = "CAN";
// Inclusive bounds on a PIN's length; the refusal text in Act states the same 4 to 12 range, so
// change both together.
constexpr std::size_t kMinPinDigits = 4;
constexpr std::size_t kMaxPinDigits = 12;

struct AwaitedEntry {
  Awaited awaited;
  const char* name;
};
// AwaitedName returns an empty string for any value missing here.
constexpr AwaitedEntry kAwaitedNames[] = {
    {Awaited::kNothing, "nothing"}, {Awaited::kCard, "card"},     {Awaited::kPin, "pin"},
    {Awaited::kZip, "zip"},         {Awaited::kButton, "button"}, {Awaited::kEmvPin, "emvPin"},
};

// True for an empty string too; callers check the length separately.
bool AllDigits(const std::string& s) { return s.find_first_not_of("0123456789") == s.npos; }

// Sets error and returns false, so each refusal is a single return statement.
bool Refuse(std::string* error, const std::string& why) {
  *error = why;
  return false;
}

}  // namespace

const char* AwaitedName(Awaited awaited) {
  for (const AwaitedEntry& e : kAwaitedNames)
    if (e.awaited == awaited) return e.name;
  return "";
}

// cardInReader and dialogueOpen come from separate flags, so either can be true while what is
// kNothing.
CustomerWait TerminalModel::Waiting() const {
  CustomerWait w;
  w.what = wait_.what;
  w.buttons = wait_.buttons;
  w.minDigits = wait_.minDigits;
  w.maxDigits = wait_.maxDigits;
  w.cardInReader = cardInserted_;
  w.dialogueOpen = awaiting3304_;
  return w;
}

bool TerminalModel::Act(const CustomerAct& act, Reaction* reaction, std::string* error) {
  // A copy is kept because each accepted act clears wait_ before building its answer from the
  // copy's fields.
  const Wait wait = wait_;
  std::vector<Planned>* plan = &reaction->plan;
  switch (act.kind) {
    case CustomerAct::kPresentCard:
      // Each act first checks that the terminal waits for it; on refusal neither the model nor the
      // plan changes.
      if (wait.what != Awaited::kCard) return Refuse(error, "the PIN pad is not asking for a card");
      wait_ = {};
      // The presented card replaces the scenario's card, so the card data built later for this
      // transaction comes from it.
      scenario.card = act.card;
      AnswerCardRead(wait.secondForm, kExitOk, 0, plan);
      return true;

    case CustomerAct::kEnterPin:
      if (wait.what != Awaited::kPin && wait.what != Awaited::kEmvPin)
        return Refuse(error, "the PIN pad is not asking for a PIN");
      // Length and digits are checked together; for example "123" or "12a4" is refused and the
      // wait stays open.
      if (act.text.size() < kMinPinDigits || act.text.size() > kMaxPinDigits ||
          !AllDigits(act.text))
        return Refuse(error, "a PIN has 4 to 12 digits");
      wait_ = {};
      scenario.customer.pin = act.text;
      // A PIN for message 31 is answered at once, while an EMV PIN resumes the card dialogue;
      // either way the stored PIN is what PinData later encodes.
      if (wait.what == Awaited::kPin)
        PlayStep(plan, Step::kPin, 0,
                 {PinAnswer(scenario, kExitOk, wait.account, facts_.counter)});
      else
        EmvDialogue(plan, 0);
      return true;

    case CustomerAct::kEnterZip: {
      if (wait.what != Awaited::kZip) return Refuse(error, "the PIN pad is not asking for digits");
      const std::size_t length = act.text.size();
      // maxDigits 0 means no upper limit; for example minDigits 5 and maxDigits 0 accept "30301",
      // refuse "3030", and the refusal reads "5 to any digits".
      if (!AllDigits(act.text) || length < static_cast<std::size_t>(wait.minDigits) ||
          (wait.maxDigits > 0 && length > static_cast<std::size_t>(wait.maxDigits)))
        return Refuse(error, "this entry takes " + std::to_string(wait.minDigits) + " to " +
                                 (wait.maxDigits > 0 ? std::to_string(wait.maxDigits) : "any") +
                                 " digits");
      wait_ = {};
      scenario.customer.zip = act.text;
      PlayStep(plan, Step::kZip, 0, {NumericInputAnswer(scenario, kExitOk)});
      return true;
    }

    case CustomerAct::kPressButton: {
      if (wait.what != Awaited::kButton)
        return Refuse(error, "the PIN pad shows no button to press");
      bool shown = false;
      // The button must match one of the ids the form shows exactly.
      for (const std::string& id : wait.buttons) shown = shown || id == act.text;
      if (!shown) return Refuse(error, "the form shows no button " + act.text);
      wait_ = {};
      scenario.customer.button = act.text;
      PlayStep(plan, Step::kForm, 0, {FormAnswer(scenario, kExitOk)});
      return true;
    }

    // Cancel answers the awaited prompt with that step's default cancel exit instead of kExitOk,
    // so the library sees a cancelled step.
    case CustomerAct::kCancel:
      switch (wait.what) {
        case Awaited::kCard:
          AnswerCardRead(wait.secondForm, DefaultCancelExit(Step::kCardRead), 0, plan);
          break;
        case Awaited::kZip:
          PlayStep(plan, Step::kZip, 0,
                   {NumericInputAnswer(scenario, DefaultCancelExit(Step::kZip))});
          break;
        case Awaited::kPin:
          PlayStep(plan, Step::kPin, 0,
                   {PinAnswer(scenario, DefaultCancelExit(Step::kPin), wait.account,
                              facts_.counter)});
          break;
        case Awaited::kButton:
          PlayStep(plan, Step::kForm, 0, {FormAnswer(scenario, DefaultCancelExit(Step::kForm))});
          break;
        case Awaited::kEmvPin:
          // The terminal ends the dialogue before asking to go online.
          PlayStep(plan, Step::k3302, 0, {Early3305(kEmvCancelCode, "")});
          break;
        case Awaited::kNothing:
          // With nothing awaited, a cancel is accepted only while the EMV dialogue waits for the
          // host.
          if (!awaiting3304_) return Refuse(error, "there is nothing to cancel");
          // The card's final answer comes at once, with the cancel as its reason; whatever
          // the terminal still had to send is dropped.
          awaiting3304_ = false;
          // The reaction is marked as a cancel, as a card removal marks it below.
          reaction->cancelPending = true;
          PlayStep(plan, Step::k3305, 0, {Early3305(kEmvCancelCode, "")});
          break;
      }
      // Every accepted cancel clears the wait, the dialogue case included.
      wait_ = {};
      return true;

    case CustomerAct::kRemoveCard:
      // Removal needs only a card in the reader; it also closes the dialogue but clears the wait
      // only for an EMV PIN prompt, so any other wait survives it.
      if (!cardInserted_) return Refuse(error, "no card is in the reader");
      cardInserted_ = false;
      awaiting3304_ = false;
      if (wait.what == Awaited::kEmvPin) wait_ = {};
      reaction->cancelPending = true;
      plan->push_back({Planned::kMessage, 0, CardStatus(kCardRemoved), {}});
      return true;

    // kDropLink is not handled here and falls through to the refusal below.
    case CustomerAct::kDropLink:
      break;
  }
  // Reached by kDropLink and by any kind the switch does not list.
  return Refuse(error, "the terminal cannot do that");
}

}  // namespace zt::sim

/*
 * Simulates the terminal side of the wire protocol. Handle takes each message from the library and
 * returns a Reaction whose plan lists messages, raw bytes or link drops, each tagged with a slot
 * counted in think times, where slot 0 means straight away. Answers are built from the loaded
 * Scenario and from state, which holds identity, variables, configuration and files; facts_
 * carries the amount and the card-read counter into the answer builders. Every step the customer
 * takes goes through PlayStep, which applies the scenario's faults and appends its extra messages.
 * With interactive set, prompts record a wait through Await instead of planning an answer. Load
 * must run first, and NewLink resets the per-link card and EMV state.
 */
#include "terminal_model.h"

#include <cstdlib>

#include "prompt_answers.h"
#include "terminal_library/message_catalogue.h"

namespace zt::sim {
namespace {

// Answer statuses of variable and configuration reads (208, 324).
constexpr const char* kReadFound = "0";
constexpr const char* kReadAbsent = "1";
// Reason code of the offline answer when the request names none.
constexpr const char* kDefaultReasonCode = "0000";
// Destination of the new-transaction answer (82).
constexpr const char* kNewTransactionDestination = "0";
// Element kinds of a form request (176).
constexpr const char* kFormButton = "B";
constexpr const char* kFormText = "T";
// Value of a form button that is not shown.
constexpr const char* kHiddenButton = "H";
// Error code of a customer who cancels on the terminal during the EMV dialogue.
constexpr const char* kEmvCancelCode = "CAN";
// Header values of the EMV answers (status, packet number, packet type).
constexpr const char* kEmvStatusOk = "00";
constexpr const char* kEmvPacketNumber = "0";
constexpr const char* kEmvPacketType = "0";
// P2PE track variables filled by a card read.
constexpr const char* kP2peTrackVariables[] = {"000406", "000407", "000411"};
// What the simulated screen shows while a prompt waits.
constexpr const char* kZipPrompt = "Enter ZIP";
constexpr const char* kPinPrompt = "Enter PIN";
// Garbage the "garbageBefore" fault sends: a false frame start, a stray marker and noise.
const std::string kGarbage("\x02\x5A\x4D\x07junk\x03\xFF\x00\x02\x02", 13);

std::string StatusOf(bool found) { return found ? kReadFound : kReadAbsent; }

// Returns a reference to the parameter or to `fallback`, so the fallback must outlive the result;
// callers here pass a function-static empty string.
const std::string& ValueOr(const wire::Message& m, int id, const std::string& fallback) {
  const std::string* v = m.Find(id);
  return v ? *v : fallback;
}

// The first tag with that number wins; an absent tag gives an empty string.
std::string TagValueOf(const wire::Message& m, std::uint32_t tag) {
  for (const wire::Tag& t : m.tags)
    if (t.tag == tag) return t.value;
  return "";
}

}  // namespace

// The terminal part of the scenario (identity, configuration, variables) goes into state before
// the link state is reset.
void TerminalModel::Load(Scenario s) {
  scenario = std::move(s);
  state.Apply(scenario.terminal);
  NewLink();
}

// Forgets an inserted card, a pending 33.04 and any wait for the person at the pad, so nothing
// from an earlier link carries over.
void TerminalModel::NewLink() {
  cardInserted_ = false;
  awaiting3304_ = false;
  wait_ = {};
}

// Adds the answers of `step` at `slot` unless a fault takes the step; false when the
// transaction goes no further.
bool TerminalModel::PlayStep(std::vector<Planned>* plan, Step step, int slot,
                             const std::vector<wire::Message>& answers) {
  // The order of the checks sets which fault wins: link drop, then no answer, then card removal in
  // place of an EMV answer, then garbage, answers and extras, then card removal after the answer.
  // Example: with removeCardAt = kPin, the PIN answer goes at `slot`, the card-removed status at
  // slot + 1, and false is returned.
  const FaultSpec& f = scenario.faults;
  if (f.dropLinkAt == step) {
    plan->push_back({Planned::kDrop, slot, {}, {}});
    return false;
  }
  if (f.noAnswer.count(step)) return false;
  // At 33.02, 33.03 and 33.05 a removed card replaces the answer itself, because the card can no
  // longer give one.
  const bool inPlaceOf = step == Step::k3302 || step == Step::k3303 || step == Step::k3305;
  if (f.removeCardAt == step && inPlaceOf) {
    plan->push_back({Planned::kMessage, slot, CardStatus(kCardRemoved), {}});
    cardInserted_ = false;
    return false;
  }
  if (f.garbageBefore.count(step)) plan->push_back({Planned::kRaw, slot, {}, kGarbage});
  for (const wire::Message& m : answers) plan->push_back({Planned::kMessage, slot, m, {}});
  Extras(plan, StepName(step), slot);
  if (f.removeCardAt == step) {
    plan->push_back({Planned::kMessage, slot + 1, CardStatus(kCardRemoved), {}});
    cardInserted_ = false;
    return false;
  }
  return true;
}

// Messages the scenario has the terminal send on its own after `after`. A terminal identity
// message without parameters carries the terminal's own.
void TerminalModel::Extras(std::vector<Planned>* plan, const std::string& after, int slot) {
  for (const ExtraMessage& e : scenario.extraMessages) {
    if (e.after != after) continue;
    // An identity message with empty parameters in the scenario is filled with this terminal's own
    // serial, MAC and IP address.
    const bool identity = e.message.number == kMsgTerminalIdentity && e.message.params.empty();
    plan->push_back({Planned::kMessage, slot, identity ? IdentityMessage() : e.message, {}});
  }
}

std::string TerminalModel::CancelExit(Step step) const {
  // With no cancel fault for the step the exit is kExitOk; otherwise it is the exit type/status
  // the scenario gives for that step.
  auto it = scenario.faults.cancel.find(step);
  return it == scenario.faults.cancel.end() ? std::string(kExitOk) : it->second;
}

wire::Message TerminalModel::Early3305(const std::string& errorCode,
                                       const std::string& decision) const {
  wire::Message m;
  m.number = kMsgEmv3305;
  m.params = {{kP3305ResStatus, kEmvStatusOk},
              {kP3305ResPacketNumber, kEmvPacketNumber},
              {kP3305ResPacketType, kEmvPacketType}};
  m.tags = Tags3305Early(scenario, facts_, errorCode, decision);
  return m;
}

// 33.02 and 33.03 (or what the terminal sends in their place), from `slot` on.
void TerminalModel::EmvDialogue(std::vector<Planned>* plan, int slot) {
  const CardSpec& c = scenario.card;
  awaiting3304_ = false;
  wire::Message first;
  // An error code at 33.02 takes precedence over a cancel fault there; either way a 33.05 goes in
  // place of 33.02.
  if (!c.errorCode.empty() && c.errorAt == Step::k3302) {
    first = Early3305(c.errorCode, "");
  } else if (scenario.faults.cancel.count(Step::k3302)) {
    first = Early3305(kEmvCancelCode, "");
  } else {
    first.number = kMsgEmv3302;
    first.params = {{kP3302ResStatus, kEmvStatusOk},
                    {kP3302ResPacketNumber, kEmvPacketNumber},
                    {kP3302ResPacketType, kEmvPacketType}};
    first.tags = Tags3302(scenario, facts_);
  }
  // The dialogue stops if a fault ended the step or an early 33.05 already closed it; only a real
  // 33.02 leaves the terminal waiting for 33.04.
  if (!PlayStep(plan, Step::k3302, slot, {first}) || first.number != kMsgEmv3302) return;
  awaiting3304_ = true;
  wire::Message second;
  // Precedence for the second message: offline decision, then an error at 33.03, then a cancel,
  // then skip3303, then a normal 33.03.
  if (!c.offlineDecision.empty()) {
    second = Early3305("", c.offlineDecision);
  } else if (!c.errorCode.empty() && c.errorAt == Step::k3303) {
    second = Early3305(c.errorCode, "");
  } else if (scenario.faults.cancel.count(Step::k3303)) {
    // The customer pressed cancel on the terminal: a new-transaction message.
    second.number = kMsgNewTransaction;
    second.params = {{kP10ResDestination, kNewTransactionDestination}};
  } else if (c.skip3303) {
    // With skip3303, awaiting3304_ stays true, so a later 33.04 still gets the final 33.05.
    return;
  } else {
    second.number = kMsgEmv3303;
    second.params = {{kP3303ReqStatus, kEmvStatusOk},
                     {kP3303ReqPacketNumber, kEmvPacketNumber},
                     {kP3303ReqPacketType, kEmvPacketType}};
    second.tags = Tags3303(scenario, facts_);
  }
  // The second message goes one think time after the first.
  if (!PlayStep(plan, Step::k3303, slot + 1, {second})) {
    awaiting3304_ = false;
    return;
  }
  // Anything sent in place of 33.03 ends the dialogue, so a later 33.04 is ignored.
  if (second.number != kMsgEmv3303) awaiting3304_ = false;
}

void TerminalModel::QuickChipResult(std::vector<Planned>* plan, int slot) {
  wire::Message m;
  m.number = kMsgEmv3305;
  m.params = {{kP3305ResStatus, kEmvStatusOk},
              {kP3305ResPacketNumber, kEmvPacketNumber},
              {kP3305ResPacketType, kEmvPacketType}};
  m.tags = Tags3305QuickChip(scenario, facts_);
  if (!PlayStep(plan, Step::k3305, slot, {m})) return;
  // At the contact reader the customer then takes the card out.
  if (scenario.card.kind == CardKind::kQuickChip && cardInserted_) {
    plan->push_back({Planned::kMessage, slot + 1, CardStatus(kCardRemoved), {}});
    cardInserted_ = false;
  }
}

// ---- messages from the library (mu held) --------------------------------------------------
TerminalModel::Reaction TerminalModel::Handle(const wire::Message& m) {
  Reaction reaction;
  std::vector<Planned>& plan = reaction.plan;
  // Direct answers are planned at slot 0, with no think time before them.
  auto answer = [&plan](wire::Message reply) {
    plan.push_back({Planned::kMessage, 0, std::move(reply), {}});
  };
  static const std::string kEmpty;
  switch (m.number) {
    case kMsgOffline: {
      // The transaction is over: whatever the customer was still going to do is moot.
      reaction.cancelPending = true;
      awaiting3304_ = false;
      wait_ = {};
      wire::Message r;
      r.number = kMsgOffline;
      const std::string& reason = ValueOr(m, kP00ReqReasonCode, kEmpty);
      // Echoes the request's reason code; a missing or empty one becomes "0000".
      r.params = {{kP00ResReasonCode, reason.empty() ? kDefaultReasonCode : reason}};
      answer(r);
      break;
    }
    case kMsgNewTransaction: {
      wire::Message r;
      r.number = kMsgNewTransaction;
      const std::string& clear = ValueOr(m, kP10ReqClearLineDisplay, kEmpty);
      // The clear-line-display value is echoed only when the request carried a non-empty one.
      if (!clear.empty()) r.params.push_back({kP10ReqClearLineDisplay, clear});
      r.params.push_back({kP10ResDestination, kNewTransactionDestination});
      answer(r);
      break;
    }
    case kMsgAmount:
      // No answer is sent; the digits are kept in facts_ for the answers built later.
      facts_.amountDigits = ValueOr(m, kP13ReqAmount, kEmpty);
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
      // Status is "0" when the variable exists and "1" otherwise; the data field is whatever
      // state.Variable gives for that id.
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
      // The packet type, segment, name and data go to state, which gives the status and file
      // length this answer reports.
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
      state.display = kZipPrompt;
      if (interactive) {
        Wait& w = Await(Awaited::kZip);
        // atoi gives 0 for a missing or non-numeric length.
        w.minDigits = std::atoi(ValueOr(m, kP21ReqMinLength, kEmpty).c_str());
        w.maxDigits = std::atoi(ValueOr(m, kP21ReqMaxLength, kEmpty).c_str());
        break;
      }
      const std::string exit = CancelExit(Step::kZip);
      // The answer comes one think time later; a cancel fault for kZip changes only its exit.
      PlayStep(&plan, Step::kZip, 1, {NumericInputAnswer(scenario, exit)});
      break;
    }
    case kMsgPinEntry: {
      state.display = kPinPrompt;
      if (interactive) {
        Await(Awaited::kPin).account = ValueOr(m, kP31ReqAccountNumber, kEmpty);
        break;
      }
      const std::string exit = CancelExit(Step::kPin);
      PlayStep(
          &plan, Step::kPin, 1,
          {PinAnswer(scenario, exit, ValueOr(m, kP31ReqAccountNumber, kEmpty), facts_.counter)});
      break;
    }
    case kMsgCardRead:
    case kMsgCardReadSecondForm:
      HandleCardRead(m, &plan);
      break;
    case kMsgRestart:
      // Like an offline message, a restart ends pending customer actions and forgets the card, but
      // it plans no answer.
      reaction.cancelPending = true;
      cardInserted_ = false;
      awaiting3304_ = false;
      wait_ = {};
      break;
    case kMsgEmv3300:
      // 33.00 starts the dialogue only for a contact chip flagged as inserted by a card read or by
      // 33.01; a swiped card, for example, gets no answer at all.
      if (cardInserted_ && IsContactChip(scenario.card)) StartEmvDialogue(&plan, 1);
      break;
    case kMsgEmv3301: {
      wire::Message r;
      r.number = kMsgEmv3301;
      // A card that is not a contact chip gets a 33.01 answer without the chip-card parameter.
      if (IsContactChip(scenario.card)) {
        r.params.push_back({kP3301ResChipCard, "I"});
        cardInserted_ = true;
      }
      answer(r);
      break;
    }
    case kMsgEmv3304:
      // Only the first 33.04 after a 33.02/33.03 pair is answered, because the flag is cleared
      // here.
      if (awaiting3304_) {
        awaiting3304_ = false;
        wire::Message r;
        if (scenario.faults.cancel.count(Step::k3305)) {
          r = Early3305(kEmvCancelCode, "");
        } else {
          r.number = kMsgEmv3305;
          r.params = {{kP3305ResStatus, kEmvStatusOk},
                      {kP3305ResPacketNumber, kEmvPacketNumber},
                      {kP3305ResPacketType, kEmvPacketType}};
          // The final 33.05 is built using the 8A authorisation response code the library sent in
          // 33.04.
          r.tags = Tags3305(scenario, facts_, TagValueOf(m, kTag8AAuthResponseCode));
        }
        PlayStep(&plan, Step::k3305, 1, {r});
      }
      break;
    default:
      break;
  }
  // This runs for every message, handled or not, with extras keyed by the message number as text,
  // e.g. "7".
  Extras(&plan, std::to_string(m.number), 1);
  // The drop is planned at slot 0 after any answer already in the plan.
  if (scenario.faults.dropLinkAfter == m.number) plan.push_back({Planned::kDrop, 0, {}, {}});
  return reaction;
}

wire::Message TerminalModel::IdentityMessage() const {
  const TerminalSpec& id = state.identity();
  wire::Message r;
  r.number = kMsgTerminalIdentity;
  r.params = {{kP58ResSerialNumber, id.manufacturingSerial},
              {kP58ResMacAddress, id.macAddress},
              {kP58ResIpAddress, id.ipAddress}};
  return r;
}

void TerminalModel::HandleForm(const wire::Message& m, std::vector<Planned>* plan) {
  // Elements come as repeated (kind, id, value) triples; the text elements are what the
  // screen shows, a button makes the customer press one.
  std::vector<const std::string*> kinds, ids, values;
  for (const wire::Param& p : m.params) {
    if (p.id == kP24ReqElementKind) kinds.push_back(&p.value);
    if (p.id == kP24ReqElementId) ids.push_back(&p.value);
    if (p.id == kP24ReqElementValue) values.push_back(&p.value);
  }
  bool buttons = false;
  std::vector<std::string> shown;  // buttons not hidden ("H")
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (*kinds[i] == kFormButton) buttons = true;
    if (*kinds[i] == kFormButton && i < ids.size() && i < values.size() &&
        *values[i] != kHiddenButton)
      shown.push_back(*ids[i]);
    // When several text elements come, the display keeps the last one.
    if (*kinds[i] == kFormText && i < values.size()) state.display = *values[i];
  }
  // A form without buttons only updates the display, and no answer is planned.
  if (!buttons) return;
  if (interactive) {
    Await(Awaited::kButton).buttons = std::move(shown);
    return;
  }
  PlayStep(plan, Step::kForm, 1, {FormAnswer(scenario, CancelExit(Step::kForm))});
}

void TerminalModel::HandleCardRead(const wire::Message& m, std::vector<Planned>* plan) {
  const bool secondForm = m.number == kMsgCardReadSecondForm;
  static const std::string kEmpty;
  state.display = ValueOr(m, secondForm ? kP87ReqPromptText : kP23ReqPromptText, kEmpty);
  // The counter rises on every card read, second forms and interactive reads included, before any
  // answer is given.
  ++facts_.counter;
  if (interactive) {
    Await(Awaited::kCard).secondForm = secondForm;
    return;
  }
  AnswerCardRead(secondForm, CancelExit(Step::kCardRead), 1, plan);
}

// The card read's answer `slot` think times from now, and what the card does after it.
void TerminalModel::AnswerCardRead(bool secondForm, const std::string& exit, int slot,
                                   std::vector<Planned>* plan) {
  const CardSpec& card = scenario.card;
  // Only a normal exit reads the card; a cancel exit answers without marking the card inserted or
  // touching the track variables.
  const bool read = exit == kExitOk;
  if (read) {
    cardInserted_ = IsContactChip(card);
    // Non-EMV cards fill the three P2PE variables with tracks 1, 2 and 3 in turn; EMV cards leave
    // them alone.
    if (!IsEmvCard(card))
      for (int i = 0; i < 3; ++i)
        state.SetVariable(kP2peTrackVariables[i], EncryptedTrackVariable(card, i + 1));
  }
  if (!PlayStep(plan, Step::kCardRead, slot, {CardReadAnswer(scenario, secondForm, exit)}) ||
      !read)
    return;
  // A contactless EMV card goes on to 33.02 at the next slot and Quick Chip cards to their 33.05;
  // a contact chip waits for 33.00.
  if (card.kind == CardKind::kContactless) StartEmvDialogue(plan, slot + 1);
  if (card.kind == CardKind::kQuickChip || card.kind == CardKind::kQuickChipContactless)
    QuickChipResult(plan, slot + 1);
}

// A card that verifies its holder by PIN online asks for it before the authorisation
// request; with a person at the pad the dialogue waits for the PIN.
void TerminalModel::StartEmvDialogue(std::vector<Planned>* plan, int slot) {
  // In interactive mode the dialogue resumes only once the PIN wait is answered; without an online
  // PIN the dialogue is planned straight away.
  if (interactive && scenario.card.onlinePin) {
    Await(Awaited::kEmvPin);
    state.display = kPinPrompt;
    return;
  }
  EmvDialogue(plan, slot);
}

}  // namespace zt::sim

// What the simulated customer, card and terminal do: read from a JSON scenario (a file, a text,
// or one of the built-in ones). docs/pinpad-simulator.md describes every field.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "terminal_library/wire_protocol.h"

namespace zt::sim {

// How the card reaches the terminal; each kind answers the card read with its own card source.
enum class CardKind {
  kSwipe,                 // magnetic stripe, source "M"
  kKeyed,                 // keyed on the terminal, source "H"
  kChip,                  // contact chip, source "S", full EMV dialogue after 33.00
  kContactless,           // contactless EMV, source "E", EMV dialogue without 33.00
  kContactlessMsd,        // contactless magnetic-stripe data, source "C"
  kQuickChip,             // contact Quick Chip, source "Q", 33.05 right after the card read
  kQuickChipContactless,  // contactless Quick Chip, source "q"
};

// Steps of a transaction at which a fault can strike.
enum class Step { kCardRead, kZip, kPin, kForm, k3302, k3303, k3305 };

const char* StepName(Step step);
// Exit type (status) of a prompt answer when the customer cancels at `step`.
std::string DefaultCancelExit(Step step);
std::optional<Step> StepFromName(const std::string& name);
const char* CardKindName(CardKind kind);
std::optional<CardKind> CardKindFromName(const std::string& name);

// An EMV tag override: a value (bytes) or removal of the default tag.
struct TagOverride {
  std::uint32_t tag = 0;
  std::optional<std::string> value;  // nullopt removes the tag
};

struct CardSpec {
  CardKind kind = CardKind::kSwipe;
  std::string source;  // card source letter; empty: the kind's own
  std::string pan = "4111111111111111";
  std::string expiry = "2512";  // YYMM
  std::string serviceCode = "101";
  std::string name = "TEST/CARD";
  std::string cvv;                    // keyed entry
  std::optional<std::string> track1;  // swiped tracks; unset: built from pan, name, expiry
  std::optional<std::string> track2;
  std::string track3;
  std::optional<std::string> encryptedTrack3;  // answer of the second card-read form (442)
  std::string aid = "A0000000031010";
  std::string label = "VISA CREDIT";
  // EMV answers.
  std::vector<TagOverride> tags3302, tags3303, tags3305;
  bool onlinePin = false;       // 33.02 carries tag 99 (PIN block and key serial number)
  bool cardDeclines = false;    // 33.05 cryptogram information 9F27 = 00 after an approval
  std::string errorCode;        // terminal error in tag 1010 (e.g. "CAN")
  Step errorAt = Step::k3302;   // 33.05 with it in place of 33.02 / 33.03, or in the final 33.05
  std::string offlineDecision;  // 8A of a 33.05 sent in place of 33.03 (e.g. "Y3", "Z1")
  bool skip3303 = false;        // no 33.03 after 33.02
  std::string quickChipDecision = "Z3";  // 8A of the Quick Chip 33.05
};

struct CustomerSpec {
  std::string pin = "1234";
  std::string zip = "30301";
  std::string button = "btnf1";
  int thinkTimeMs = 300;  // before every answer; scaled by ZTINGENICO_PAUSE_SCALE
};

struct Refusal {
  int number = 0;
  int status = -10;
  int occurrence = 0;  // 1-based; 0 = every occurrence
};

struct FaultSpec {
  std::map<Step, std::string> cancel;  // step -> exit type/status answered instead
  std::set<Step> noAnswer;
  std::set<Step> garbageBefore;
  std::optional<Step> removeCardAt;
  std::optional<Step> dropLinkAt;
  std::vector<Refusal> refusals;
  // By message number: messages the terminal never acknowledges (nor acts on), and the message
  // after whose acknowledgement the link is dropped.
  std::set<int> unacknowledged;
  std::optional<int> dropLinkAfter;
};

struct TerminalSpec {
  std::string model = "Lane/3000";
  std::string appVersion = "5.08.05-0011";
  std::string unitSerial = "330-123-456";
  std::string manufacturingSerial = "80012345601234";
  std::string kernelType = "EMVL2-4.3i";
  std::string macAddress = "00:1A:2B:3C:4D:5E";
  std::string ipAddress = "127.0.0.1";
  // group, index -> value; variables id -> value; applied on load.
  std::vector<std::pair<std::pair<std::string, std::string>, std::string>> config;
  std::vector<std::pair<std::string, std::string>> variables;
};

// A message the terminal sends on its own after a step (terminal identity 58, raw answer 141,
// authorization request 50, card status 9, new transaction 10 ...).
struct ExtraMessage {
  std::string after;  // a step name, or a received message number as text ("7")
  wire::Message message;
};

struct Scenario {
  std::string name = "visa-swipe";
  TerminalSpec terminal;
  CardSpec card;
  CustomerSpec customer;
  FaultSpec faults;
  std::vector<ExtraMessage> extraMessages;
};

// Parses a scenario; unset fields keep the defaults above. False with `error` on a bad field.
bool ParseScenario(const std::string& json, Scenario* scenario, std::string* error);

// The JSON text of a built-in scenario, or nullptr.
const char* BuiltInScenarioJson(const std::string& name);
std::vector<std::string> BuiltInNames();

// Upper-case hexadecimal of bytes.
std::string BytesToUpperHex(const std::string& bytes);

}  // namespace zt::sim

/*
 * Follows every message crossing the link to keep a picture of what the PIN pad's screen shows,
 * and renders it as JSON for the web page. Seen takes the one mutex and dispatches library
 * requests to Received and the simulator's answers to Sent. Both update the main prompt through
 * Show, as well as the amount, the total lines, the card line and the EMV progress line.
 * LinkChanged clears the card and any waiting prompt when the link drops. Snapshot reads the same
 * state under the lock and merges in the terminal model's CustomerWait, drawing a PIN prompt when
 * the chip card asks for its own PIN.
 */
#include "pad_screen.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "emv_data.h"
#include "flows/emv_error_text.h"
#include "terminal_library/message_catalogue.h"

namespace zt::sim {
namespace {

// Element kinds of a form request (176) and the value of a hidden button.
constexpr const char* kFormText = "T";
// Form element kinds as sent in parameter 176. A button whose value is "H" is hidden and never
// drawn; "0" is the exit type that every response uses for a completed prompt.
constexpr const char* kFormButton = "B";
constexpr const char* kHiddenButton = "H";
constexpr const char* kExitOk = "0";

// What the screen says while the terminal works on its own.
constexpr const char* kIdleTitle = "Welcome";
constexpr const char* kWaitTitle = "Please wait...";
constexpr const char* kCancelledTitle = "Cancelled";
constexpr const char* kPinTitle = "Enter PIN";
constexpr const char* kZipTitle = "Enter ZIP code";
constexpr const char* kChipReading = "Reading chip card...";
constexpr const char* kAuthorizing = "Authorizing...";
constexpr const char* kDoNotRemove = "Do not remove card";
constexpr const char* kApproved = "APPROVED";
constexpr const char* kDeclined = "DECLINED";
constexpr const char* kCardRemoved = "Card removed";


// How the card read got the card, by card source.
struct SourceText {
  const char* source;
  const char* text;
};
// Looked up by SourceDescription with exact comparison, so "Q" and "q" are distinct. An unlisted
// source shows as "Card read (X)".
constexpr SourceText kSources[] = {
    {"M", "Card swiped"},
    {"H", "Card number keyed"},
    {"S", "Chip card inserted"},
    {"E", "Contactless card tapped"},
    {"C", "Contactless card tapped (stripe data)"},
    {"Q", "Chip card inserted (Quick Chip)"},
    {"q", "Contactless card tapped (Quick Chip)"},
};

// Returns a reference to a static empty string when the parameter is absent, so callers can
// compare without a null check.
const std::string& ParamOr(const wire::Message& m, int id) {
  static const std::string kEmpty;
  const std::string* v = m.Find(id);
  return v ? *v : kEmpty;
}

// The first matching tag wins. nullptr means the tag is absent, which callers treat differently
// from a tag that is present but empty.
const std::string* TagOf(const wire::Message& m, std::uint32_t tag) {
  for (const wire::Tag& t : m.tags)
    if (t.tag == tag) return &t.value;
  return nullptr;
}

// Strips only trailing spaces and NULs, e.g. "Total 12.00  \0" becomes "Total 12.00".
std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string SourceDescription(const std::string& source) {
  for (const SourceText& s : kSources)
    if (source == s.source) return s.text;
  return "Card read (" + source + ")";
}

// The card's final word in a 33.05: an error code, an offline decision, or its cryptogram.
std::string EmvOutcome(const wire::Message& m) {
  const std::string* error = TagOf(m, kTag1010ErrorCode);
  if (error && !error->empty()) return EmvErrorText(*error);
  const std::string* decision = TagOf(m, kTag8AAuthResponseCode);
  const std::string* cid = TagOf(m, kTag9F27CryptogramInfo);
  // 9F27 arrives as binary, so it is turned to upper hex before comparing with the text constants;
  // one byte 0x40 gives "40", which means APPROVED.
  const std::string info = cid ? BytesToUpperHex(*cid) : std::string();
  if (info == kCidArqc) return kAuthorizing;  // Quick Chip: the card goes online next
  if (decision && (*decision == "Y1" || *decision == "Y3")) return kApproved;
  if (info == kCidTc) return kApproved;
  if (info == kCidAac) return kDeclined;
  return decision ? "Card answered " + *decision : std::string();
}

}  // namespace

// Works in cents: "000003120" gives 3120, printed as "31.20"; "5" gives "0.05". The 15-digit limit
// keeps the value well inside long long. Empty, non-digit or longer text is returned unchanged.
std::string AmountFromDigits(const std::string& digits) {
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
      digits.size() > 15)
    return digits;
  const long long cents = std::atoll(digits.c_str());
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", cents / 100, cents % 100);
  return text;
}

// Stamps the time on every call so ageMs restarts with each new screen. Callers must already hold
// mu_.
void PadScreen::Show(Main main) {
  main.since = Clock::now();
  main_ = std::move(main);
}

void PadScreen::LinkChanged(bool up) {
  std::lock_guard<std::mutex> lock(mu_);
  linkUp_ = up;
  if (up) return;
  // Whatever waited was the library's; the terminal goes back to its own screen. A new link
  // starts with an empty reader.
  if (main_.waiting) Show({"idle", kIdleTitle});
  card_.clear();
}

void PadScreen::Seen(Direction direction, const wire::Message& message) {
  std::lock_guard<std::mutex> lock(mu_);
  if (direction == Direction::kReceived)
    Received(message);
  else
    Sent(message);
}

void PadScreen::Received(const wire::Message& m) {
  switch (m.number) {
    case kMsgSetVariable: {
      // Only variables listed in kTotalDisplayVariables change the screen; the matched index picks
      // which total line is replaced.
      const std::string& id = ParamOr(m, kP28ReqVariableId);
      for (std::size_t i = 0; i < std::size(kTotalDisplayVariables); ++i)
        if (id == kTotalDisplayVariables[i]) totalLines_[i] = TrimRight(ParamOr(m, kP28ReqVariableData));
      break;
    }
    case kMsgAmount:
      amount_ = AmountFromDigits(ParamOr(m, kP13ReqAmount));
      break;
    case kMsgCardRead:
    case kMsgCardReadSecondForm: {
      // A new card read starts the customer's part of a transaction afresh.
      emv_.clear();
      card_.clear();
      Main main;
      main.kind = "card";
      // The title comes from the prompt-text parameter of whichever card-read form arrived.
      main.title = ParamOr(m, m.number == kMsgCardRead ? kP23ReqPromptText : kP87ReqPromptText);
      main.waiting = true;
      Show(main);
      break;
    }
    case kMsgNumericInput:
      Show({"zip", kZipTitle, {}, true});
      break;
    case kMsgPinEntry:
      Show({"pin", kPinTitle, {}, true});
      break;
    case kMsgForm: {
      // Element parameters repeat, so they are gathered into parallel lists in order of arrival:
      // element i pairs the i-th kind, id and value. An element with no id gets an empty one.
      std::vector<std::string> kinds, ids, values;
      for (const wire::Param& p : m.params) {
        if (p.id == kP24ReqElementKind) kinds.push_back(p.value);
        if (p.id == kP24ReqElementId) ids.push_back(p.value);
        if (p.id == kP24ReqElementValue) values.push_back(p.value);
      }
      Main main;
      for (std::size_t i = 0; i < kinds.size() && i < values.size(); ++i) {
        if (kinds[i] == kFormText) main.texts.push_back(values[i]);
        if (kinds[i] == kFormButton && values[i] != kHiddenButton)
          main.buttons.push_back({i < ids.size() ? ids[i] : "", values[i]});
      }
      // Hidden buttons count here too, so a form whose only buttons are hidden still waits, yet
      // draws no buttons.
      bool anyButton = false;
      for (const std::string& k : kinds) anyButton = anyButton || k == kFormButton;
      main.kind = anyButton ? "form" : "message";
      main.waiting = anyButton;
      // The first text element becomes the title; the rest stay as body lines.
      if (!main.texts.empty()) {
        main.title = main.texts.front();
        main.texts.erase(main.texts.begin());
      }
      Show(main);
      break;
    }
    case kMsgEmv3300:
      emv_ = kChipReading;
      break;
    case kMsgEmv3304: {
      // Shows the host's 8A code, or "?" when the message carries none.
      const std::string* code = TagOf(m, kTag8AAuthResponseCode);
      emv_ = "Host answered " + (code ? *code : std::string("?"));
      break;
    }
    case kMsgOffline:
    case kMsgRestart:
      // The terminal stops waiting; what the screen last said stays.
      if (main_.waiting) Show({"idle", kIdleTitle});
      break;
    default:
      break;
  }
}

void PadScreen::Sent(const wire::Message& m) {
  switch (m.number) {
    case kMsgUnitData:
      model_ = ParamOr(m, kP07ResDevice);
      break;
    case kMsgCardRead:
    case kMsgCardReadSecondForm: {
      const bool first = m.number == kMsgCardRead;
      // The card line changes only on a successful read, so a cancelled read keeps the previous
      // card text.
      const bool read = ParamOr(m, first ? kP23ResExitType : kP87ResExitType) == kExitOk;
      if (read) card_ = SourceDescription(ParamOr(m, first ? kP23ResCardSource : kP87ResCardSource));
      Show({"message", read ? kWaitTitle : kCancelledTitle});
      break;
    }
    case kMsgNumericInput:
    case kMsgPinEntry:
    case kMsgForm: {
      // Each of these answers keeps its exit status in a different parameter; for PIN entry that
      // is the status parameter.
      const int exitId = m.number == kMsgNumericInput ? kP21ResExitType
                         : m.number == kMsgPinEntry   ? kP31ResStatus
                                                      : kP24ResExitType;
      Show({"message", ParamOr(m, exitId) == kExitOk ? kWaitTitle : kCancelledTitle});
      break;
    }
    case kMsgEmv3302:
    case kMsgEmv3303:
      emv_ = kAuthorizing;
      Show({"message", kAuthorizing, {kDoNotRemove}});
      break;
    case kMsgEmv3305: {
      const std::string outcome = EmvOutcome(m);
      // An answer with no recognisable outcome leaves the screen and the EMV line as they were.
      if (outcome.empty()) break;
      emv_ = outcome;
      Show({"message", outcome});
      break;
    }
    case kMsgNewTransaction:
      // Sent on the terminal's own during the EMV dialogue: the customer cancelled.
      if (!emv_.empty()) {
        emv_ = kCancelledTitle;
        Show({"message", kCancelledTitle});
      }
      break;
    case kMsgCardStatus:
      // "R" means the card left the reader. The main screen switches only while the card was being
      // read or authorised; after an outcome, that outcome stays on screen.
      if (ParamOr(m, kP09ResCardStatus) == "R") {
        card_ = kCardRemoved;
        if (emv_ == kChipReading || emv_ == kAuthorizing) {
          emv_ = kCardRemoved;
          Show({"message", kCardRemoved});
        }
      }
      break;
    default:
      break;
  }
}

nlohmann::json PadScreen::Snapshot(const CustomerWait& wait) const {
  std::lock_guard<std::mutex> lock(mu_);
  using Json = nlohmann::json;
  Json screen;
  const Main* main = &main_;
  // The PIN prompt is built locally and main_ is left untouched, so the previous screen comes back
  // once the wait ends. Its time is copied from main_, so ageMs still counts from the last real
  // screen change.
  Main ownPin;
  if (wait.what == Awaited::kEmvPin) {
    // The chip card's own PIN prompt: the terminal asks without a message from the library.
    ownPin.kind = "pin";
    ownPin.title = kPinTitle;
    ownPin.waiting = true;
    ownPin.since = main_.since;
    main = &ownPin;
  }
  screen["kind"] = main->kind;
  // An idle screen with no title shows "Welcome".
  screen["title"] = main->title.empty() && main->kind == "idle" ? kIdleTitle : main->title;
  screen["texts"] = main->texts;
  screen["buttons"] = Json::array();
  for (const Button& b : main->buttons) screen["buttons"].push_back({{"id", b.id}, {"label", b.label}});
  screen["waiting"] = main->waiting;
  screen["ageMs"] =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - main->since).count();

  Json j;
  j["link"] = linkUp_;
  j["model"] = model_;
  j["amount"] = amount_;
  j["totalLines"] = totalLines_;
  j["screen"] = screen;
  j["emv"] = emv_;
  j["card"] = card_;
  // These fields come from the terminal model's wait, not from the messages seen, so the page
  // shows what is awaited even when no message drew a prompt.
  j["awaiting"] = AwaitedName(wait.what);
  j["minDigits"] = wait.minDigits;
  j["maxDigits"] = wait.maxDigits;
  j["cardInReader"] = wait.cardInReader;
  j["dialogueOpen"] = wait.dialogueOpen;
  return j;
}

}  // namespace zt::sim

/*
 * Parses a scenario's JSON text into a Scenario, section by section: terminal, card, customer,
 * faults and extra messages to send. Each object is read through Fields, which rejects unknown
 * keys and wrongly typed values and writes the first problem into the caller's error text,
 * prefixed with a dotted path such as "card.pan". Parsing fills a local Scenario and moves it into
 * the caller's only on full success, so a failed load leaves the previous scenario as it was. The
 * step and card-kind tables map JSON names to enums in both directions for the parsers and for the
 * rest of the simulator.
 */
#include "scenario.h"

#include <initializer_list>
#include <nlohmann/json.hpp>

#include "text/text_helpers.h"

namespace zt::sim {
namespace {

using Json = nlohmann::ordered_json;

// One entry per step and its JSON name; StepName and StepFromName scan the table linearly and take
// the first match.
struct StepEntry {
  Step step;
  const char* name;
};
constexpr StepEntry kSteps[] = {
    {Step::kCardRead, "cardRead"}, {Step::kZip, "zip"},   {Step::kPin, "pin"},
    {Step::kForm, "form"},         {Step::k3302, "3302"}, {Step::k3303, "3303"},
    {Step::k3305, "3305"},
};

struct KindEntry {
  CardKind kind;
  const char* name;
};
// Kind names as written in the scenario's "kind" field; CardKindName and CardKindFromName scan
// this table and take the first match.
constexpr KindEntry kKinds[] = {
    {CardKind::kSwipe, "swipe"},
    {CardKind::kKeyed, "keyed"},
    {CardKind::kChip, "chip"},
    {CardKind::kContactless, "contactless"},
    {CardKind::kContactlessMsd, "contactless-msd"},
    {CardKind::kQuickChip, "quickchip"},
    {CardKind::kQuickChipContactless, "quickchip-contactless"},
};

// Reads a JSON object field by field, refusing unknown keys so a misspelt field is an error
// rather than a silently ignored wish.
class Fields {
 public:
  // Keeps a reference to `object`, so the Json must outlive this Fields; every failure writes to
  // *error, which must therefore not be null.
  Fields(const Json& object, std::string where, std::string* error)
      : object_(object), where_(std::move(where)), error_(error) {}

  // Fails on a non-object and at the first key outside `known`; only key names are compared here,
  // and value types are left to the readers below.
  bool Check(std::initializer_list<const char*> known) {
    if (!object_.is_object()) return Fail(where_ + " must be an object");
    for (auto it = object_.begin(); it != object_.end(); ++it) {
      bool found = false;
      for (const char* k : known) found = found || it.key() == k;
      if (!found) return Fail("unknown field " + where_ + "." + it.key());
    }
    return true;
  }

  // An absent key succeeds and leaves *out untouched, so missing fields keep the defaults already
  // in the spec; a present key of the wrong type fails.
  bool Text(const char* key, std::string* out) {
    if (!object_.contains(key)) return true;
    const Json& v = object_.at(key);
    if (!v.is_string()) return Fail(where_ + "." + key + " must be a string");
    *out = v.get<std::string>();
    return true;
  }
  // A present key engages the optional even when its text is empty; an absent key leaves it as it
  // was.
  bool Text(const char* key, std::optional<std::string>* out) {
    if (!object_.contains(key)) return true;
    std::string s;
    if (!Text(key, &s)) return false;
    *out = s;
    return true;
  }
  bool Flag(const char* key, bool* out) {
    if (!object_.contains(key)) return true;
    const Json& v = object_.at(key);
    if (!v.is_boolean()) return Fail(where_ + "." + key + " must be true or false");
    *out = v.get<bool>();
    return true;
  }
  // Accepts only JSON integers, so 5.0 or "5" are reported as errors.
  bool Number(const char* key, int* out) {
    if (!object_.contains(key)) return true;
    const Json& v = object_.at(key);
    if (!v.is_number_integer()) return Fail(where_ + "." + key + " must be an integer");
    *out = v.get<int>();
    return true;
  }
  bool Has(const char* key) const { return object_.contains(key); }
  const Json& At(const char* key) const { return object_.at(key); }
  // Always returns false, so callers can write `return f.Fail(...)` in one step.
  bool Fail(const std::string& text) {
    *error_ = text;
    return false;
  }

 private:
  const Json& object_;
  std::string where_;
  std::string* error_;
};

// Reads one to eight hex digits of either case into a tag number; eight digits fill exactly 32
// bits, and an empty or longer text is refused.
bool ParseTagNumber(const std::string& text, std::uint32_t* tag) {
  if (text.empty() || text.size() > 8) return false;
  std::uint32_t v = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else
      return false;
    // One nibble per digit: "5F20" builds 0x5, then 0x5F, then 0x5F2, then 0x5F20.
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  *tag = v;
  return true;
}

// {"57": "hex", "5F20": null, ...}: values as hexadecimal bytes, null removes a default tag.
bool ParseTags(const Json& object, const std::string& where, std::vector<TagOverride>* out,
               std::string* error) {
  // Keys are tag numbers in hex; each entry becomes one TagOverride, in the order the ordered_json
  // keeps from the text.
  if (!object.is_object()) {
    *error = where + " must be an object of tag: hex value";
    return false;
  }
  for (auto it = object.begin(); it != object.end(); ++it) {
    TagOverride t;
    if (!ParseTagNumber(it.key(), &t.tag)) {
      *error = where + ": bad tag " + it.key();
      return false;
    }
    // A null value leaves t.value empty, marking the tag for removal; otherwise the value must be
    // a string that decodes as hex bytes, e.g. "0102" becomes two bytes.
    if (!it.value().is_null()) {
      std::string bytes;
      if (!it.value().is_string() || !HexToBytes(it.value().get<std::string>(), &bytes)) {
        *error = where + "." + it.key() + " must be hexadecimal bytes or null";
        return false;
      }
      t.value = bytes;
    }
    out->push_back(std::move(t));
  }
  return true;
}

// Steps go into a set, so a step listed twice counts once; a non-string item or an unknown name
// fails with the item's JSON text in the message.
bool ParseStepList(const Json& v, const std::string& where, std::set<Step>* out,
                   std::string* error) {
  if (!v.is_array()) {
    *error = where + " must be a list of steps";
    return false;
  }
  for (const Json& item : v) {
    const auto step = item.is_string() ? StepFromName(item.get<std::string>()) : std::nullopt;
    if (!step) {
      *error = where + ": unknown step " + item.dump();
      return false;
    }
    out->insert(*step);
  }
  return true;
}

bool ParseOneStep(const Json& v, const std::string& where, std::optional<Step>* out,
                  std::string* error) {
  // Non-string values fail here too; on success the step is stored in *out.
  const auto step = v.is_string() ? StepFromName(v.get<std::string>()) : std::nullopt;
  if (!step) {
    *error = where + ": unknown step " + v.dump();
    return false;
  }
  *out = step;
  return true;
}

// Config entries keep their list order, and variables keep their JSON order because Json is
// ordered_json.
bool ParseTerminal(const Json& j, TerminalSpec* t, std::string* error) {
  Fields f(j, "terminal", error);
  if (!f.Check({"model", "appVersion", "unitSerial", "manufacturingSerial", "kernelType",
                "macAddress", "ipAddress", "config", "variables"}) ||
      !f.Text("model", &t->model) || !f.Text("appVersion", &t->appVersion) ||
      !f.Text("unitSerial", &t->unitSerial) ||
      !f.Text("manufacturingSerial", &t->manufacturingSerial) ||
      !f.Text("kernelType", &t->kernelType) || !f.Text("macAddress", &t->macAddress) ||
      !f.Text("ipAddress", &t->ipAddress))
    return false;
  if (f.Has("config")) {
    const Json& list = f.At("config");
    if (!list.is_array()) return f.Fail("terminal.config must be a list");
    for (const Json& item : list) {
      Fields c(item, "terminal.config[]", error);
      std::string group, index, value;
      if (!c.Check({"group", "index", "value"}) || !c.Text("group", &group) ||
          !c.Text("index", &index) || !c.Text("value", &value))
        return false;
      // A config value may be empty, but group and index may not.
      if (group.empty() || index.empty()) return c.Fail("terminal.config[] needs group and index");
      t->config.push_back({{group, index}, value});
    }
  }
  if (f.Has("variables")) {
    const Json& vars = f.At("variables");
    if (!vars.is_object()) return f.Fail("terminal.variables must be an object");
    for (auto it = vars.begin(); it != vars.end(); ++it) {
      if (!it.value().is_string()) return f.Fail("terminal.variables values must be strings");
      t->variables.push_back({it.key(), it.value().get<std::string>()});
    }
  }
  return true;
}

// All fields are read before any checks, so the checks below judge the merged card: a pan or
// expiry absent from the JSON is validated from the CardSpec's own default.
bool ParseCard(const Json& j, CardSpec* c, std::string* error) {
  Fields f(j, "card", error);
  std::string kind;
  if (!f.Check({"kind",
                "source",
                "pan",
                "expiry",
                "serviceCode",
                "name",
                "cvv",
                "track1",
                "track2",
                "track3",
                "encryptedTrack3",
                "aid",
                "label",
                "tags",
                "onlinePin",
                "cardDeclines",
                "errorCode",
                "errorAt",
                "offlineDecision",
                "skip3303",
                "quickChipDecision"}) ||
      !f.Text("kind", &kind) || !f.Text("source", &c->source) || !f.Text("pan", &c->pan) ||
      !f.Text("expiry", &c->expiry) || !f.Text("serviceCode", &c->serviceCode) ||
      !f.Text("name", &c->name) || !f.Text("cvv", &c->cvv) || !f.Text("track1", &c->track1) ||
      !f.Text("track2", &c->track2) || !f.Text("track3", &c->track3) ||
      !f.Text("encryptedTrack3", &c->encryptedTrack3) || !f.Text("aid", &c->aid) ||
      !f.Text("label", &c->label) || !f.Flag("onlinePin", &c->onlinePin) ||
      !f.Flag("cardDeclines", &c->cardDeclines) || !f.Text("errorCode", &c->errorCode) ||
      !f.Text("offlineDecision", &c->offlineDecision) || !f.Flag("skip3303", &c->skip3303) ||
      !f.Text("quickChipDecision", &c->quickChipDecision))
    return false;
  if (f.Has("errorAt")) {
    std::optional<Step> at;
    if (!ParseOneStep(f.At("errorAt"), "card.errorAt", &at, error)) return false;
    // Only the three EMV steps may carry an error; cardRead, zip, pin or form are refused.
    if (*at != Step::k3302 && *at != Step::k3303 && *at != Step::k3305)
      return f.Fail("card.errorAt must be 3302, 3303 or 3305");
    c->errorAt = *at;
  }
  // An absent or empty kind keeps the CardSpec's default kind.
  if (!kind.empty()) {
    const auto k = CardKindFromName(kind);
    if (!k) return f.Fail("card.kind: unknown kind " + kind);
    c->kind = *k;
  }
  // For example, a 16-digit pan passes, while one of 20 digits or one holding a space fails.
  if (c->pan.find_first_not_of("0123456789") != std::string::npos || c->pan.size() < 12 ||
      c->pan.size() > 19)
    return f.Fail("card.pan must be 12 to 19 digits");
  if (c->expiry.size() != 4 || c->expiry.find_first_not_of("0123456789") != std::string::npos)
    return f.Fail("card.expiry must be four digits YYMM");
  std::string aidBytes;
  // The aid must decode as hexadecimal; the card keeps its text form and the decoded bytes are
  // only a check.
  if (!HexToBytes(c->aid, &aidBytes)) return f.Fail("card.aid must be hexadecimal");
  if (f.Has("tags")) {
    const Json& tags = f.At("tags");
    Fields t(tags, "card.tags", error);
    // Tags are grouped by the three steps that send them, each parsed into its own override list.
    if (!t.Check({"3302", "3303", "3305"})) return false;
    if (t.Has("3302") && !ParseTags(tags.at("3302"), "card.tags.3302", &c->tags3302, error))
      return false;
    if (t.Has("3303") && !ParseTags(tags.at("3303"), "card.tags.3303", &c->tags3303, error))
      return false;
    if (t.Has("3305") && !ParseTags(tags.at("3305"), "card.tags.3305", &c->tags3305, error))
      return false;
  }
  return true;
}

bool ParseCustomer(const Json& j, CustomerSpec* c, std::string* error) {
  Fields f(j, "customer", error);
  if (!f.Check({"pin", "zip", "button", "thinkTimeMs"}) || !f.Text("pin", &c->pin) ||
      !f.Text("zip", &c->zip) || !f.Text("button", &c->button) ||
      !f.Number("thinkTimeMs", &c->thinkTimeMs))
    return false;
  // Like the card checks, the pin check runs even when "pin" was not given, against the
  // CustomerSpec default.
  if (c->thinkTimeMs < 0) return f.Fail("customer.thinkTimeMs must not be negative");
  if (c->pin.size() < 4 || c->pin.size() > 12 ||
      c->pin.find_first_not_of("0123456789") != std::string::npos)
    return f.Fail("customer.pin must be 4 to 12 digits");
  return true;
}

bool ParseFaults(const Json& j, FaultSpec* fs, std::string* error) {
  Fields f(j, "faults", error);
  if (!f.Check({"cancel", "noAnswer", "garbageBefore", "removeCardAt", "dropLinkAt", "refuse"}))
    return false;
  if (f.Has("cancel")) {
    const Json& v = f.At("cancel");
    if (v.is_string()) {
      const auto step = StepFromName(v.get<std::string>());
      if (!step) return f.Fail("faults.cancel: unknown step " + v.dump());
      // A single step or a list of steps gets each step's default exit type; an object instead
      // gives each step its own exit text.
      fs->cancel[*step] = DefaultCancelExit(*step);
    } else if (v.is_array()) {
      std::set<Step> steps;
      if (!ParseStepList(v, "faults.cancel", &steps, error)) return false;
      for (Step step : steps) fs->cancel[step] = DefaultCancelExit(step);
    } else if (v.is_object()) {
      for (auto it = v.begin(); it != v.end(); ++it) {
        const auto step = StepFromName(it.key());
        if (!step) return f.Fail("faults.cancel: unknown step " + it.key());
        if (!it.value().is_string())
          return f.Fail("faults.cancel." + it.key() + " must be an exit type text");
        fs->cancel[*step] = it.value().get<std::string>();
      }
    } else {
      return f.Fail("faults.cancel must be a step, a list of steps or an object step: exit type");
    }
  }
  if (f.Has("noAnswer")) {
    // Step names, and message numbers the terminal never acknowledges.
    Json steps = Json::array();
    // Integers in the list are message numbers for fs->unacknowledged and the remaining items must
    // be steps; a value that is not a list is passed on as is and rejected there.
    if (f.At("noAnswer").is_array()) {
      for (const Json& item : f.At("noAnswer")) {
        if (item.is_number_integer())
          fs->unacknowledged.insert(item.get<int>());
        else
          steps.push_back(item);
      }
    } else {
      steps = f.At("noAnswer");
    }
    if (!ParseStepList(steps, "faults.noAnswer", &fs->noAnswer, error)) return false;
  }
  if (f.Has("garbageBefore") &&
      !ParseStepList(f.At("garbageBefore"), "faults.garbageBefore", &fs->garbageBefore, error))
    return false;
  if (f.Has("removeCardAt") &&
      !ParseOneStep(f.At("removeCardAt"), "faults.removeCardAt", &fs->removeCardAt, error))
    return false;
  // An integer sets dropLinkAfter; any other value must be a single step name for dropLinkAt.
  if (f.Has("dropLinkAt") && f.At("dropLinkAt").is_number_integer()) {
    fs->dropLinkAfter = f.At("dropLinkAt").get<int>();
  } else if (f.Has("dropLinkAt") &&
             !ParseOneStep(f.At("dropLinkAt"), "faults.dropLinkAt", &fs->dropLinkAt, error)) {
    return false;
  }
  if (f.Has("refuse")) {
    const Json& list = f.At("refuse");
    if (!list.is_array()) return f.Fail("faults.refuse must be a list");
    for (const Json& item : list) {
      Fields r(item, "faults.refuse[]", error);
      Refusal refusal;
      // Status and occurrence are read only when present, so the Refusal's defaults still pass
      // through the checks below.
      if (!r.Check({"message", "status", "occurrence"}) || !r.Number("message", &refusal.number) ||
          !r.Number("status", &refusal.status) || !r.Number("occurrence", &refusal.occurrence))
        return false;
      // Checked after reading because Number leaves an absent key alone.
      if (!r.Has("message")) return r.Fail("faults.refuse[] needs a message number");
      if (refusal.status >= 0) return r.Fail("faults.refuse[].status must be negative");
      if (refusal.occurrence < 0) return r.Fail("faults.refuse[].occurrence must be >= 0");
      fs->refusals.push_back(refusal);
    }
  }
  return true;
}

bool ParseExtra(const Json& list, std::vector<ExtraMessage>* out, std::string* error) {
  if (!list.is_array()) {
    *error = "send must be a list";
    return false;
  }
  for (const Json& item : list) {
    Fields f(item, "send[]", error);
    ExtraMessage extra;
    // Starts at -1 so that a missing "message" is caught by the check below.
    int number = -1;
    if (!f.Check({"after", "message", "params", "tags"}) || !f.Number("message", &number))
      return false;
    if (number < 0) return f.Fail("send[] needs a message number");
    extra.message.number = number;
    if (!f.Has("after")) return f.Fail("send[] needs \"after\": a step name or message number");
    const Json& after = f.At("after");
    // `after` is stored as text in one field: an integer as its decimal form, e.g. 42 becomes
    // "42", and a step as its name.
    if (after.is_number_integer()) {
      extra.after = std::to_string(after.get<int>());
    } else if (after.is_string() && StepFromName(after.get<std::string>())) {
      extra.after = after.get<std::string>();
    } else {
      return f.Fail("send[].after: unknown step " + after.dump());
    }
    if (f.Has("params")) {
      const Json& params = f.At("params");
      if (!params.is_object()) return f.Fail("send[].params must be an object id: text");
      for (auto it = params.begin(); it != params.end(); ++it) {
        const std::string& key = it.key();
        // Param ids are one to five digits, so std::stoi cannot overflow an int here; values must
        // be strings.
        if (key.empty() || key.size() > 5 ||
            key.find_first_not_of("0123456789") != std::string::npos || !it.value().is_string())
          return f.Fail("send[].params: bad entry " + key);
        extra.message.params.push_back({std::stoi(key), it.value().get<std::string>()});
      }
    }
    if (f.Has("tags")) {
      std::vector<TagOverride> tags;
      if (!ParseTags(f.At("tags"), "send[].tags", &tags, error)) return false;
      // Null entries only remove defaults, and an extra message has no defaults to remove, so they
      // are dropped.
      for (const TagOverride& t : tags)
        if (t.value) extra.message.tags.push_back({t.tag, *t.value});
    }
    out->push_back(std::move(extra));
  }
  return true;
}

}  // namespace

// Returns "" for a step missing from the table.
const char* StepName(Step step) {
  for (const StepEntry& e : kSteps)
    if (e.step == step) return e.name;
  return "";
}

std::optional<Step> StepFromName(const std::string& name) {
  for (const StepEntry& e : kSteps)
    if (name == e.name) return e.step;
  return std::nullopt;
}

const char* CardKindName(CardKind kind) {
  for (const KindEntry& e : kKinds)
    if (e.kind == kind) return e.name;
  return "";
}

std::optional<CardKind> CardKindFromName(const std::string& name) {
  for (const KindEntry& e : kKinds)
    if (name == e.name) return e.kind;
  return std::nullopt;
}

// The card read step cancels with "2" and every other step with "1"; these fill faults.cancel when
// no exit text is given.
std::string DefaultCancelExit(Step step) { return step == Step::kCardRead ? "2" : "1"; }

// Hex digits in upper case, e.g. bytes 0x5F 0x20 give "5F20".
std::string BytesToUpperHex(const std::string& bytes) { return ToUpper(BytesToHex(bytes)); }

bool ParseScenario(const std::string& json, Scenario* scenario, std::string* error) {
  // A null `error` is redirected to a local string so the parsers below can always write to it.
  std::string scratch;
  if (!error) error = &scratch;
  // Parses without throwing; invalid text yields a discarded value instead.
  Json j = Json::parse(json, nullptr, false);
  if (j.is_discarded()) {
    *error = "scenario is not valid JSON";
    return false;
  }
  // Built locally and assigned only on success; any section absent from the JSON keeps the
  // Scenario's defaults.
  Scenario s;
  Fields f(j, "scenario", error);
  if (!f.Check({"name", "terminal", "card", "customer", "faults", "send"}) ||
      !f.Text("name", &s.name))
    return false;
  if (f.Has("terminal") && !ParseTerminal(f.At("terminal"), &s.terminal, error)) return false;
  if (f.Has("card") && !ParseCard(f.At("card"), &s.card, error)) return false;
  if (f.Has("customer") && !ParseCustomer(f.At("customer"), &s.customer, error)) return false;
  if (f.Has("faults") && !ParseFaults(f.At("faults"), &s.faults, error)) return false;
  if (f.Has("send") && !ParseExtra(f.At("send"), &s.extraMessages, error)) return false;
  *scenario = std::move(s);
  return true;
}

}  // namespace zt::sim

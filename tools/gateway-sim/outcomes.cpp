// Scenario rules and magic amounts.
#include "outcomes.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <map>

namespace zt::sim::gateway {
namespace {

using nlohmann::json;

// Maps scenario outcome names to actions. "approve", "process" and "slow" all map to kProcess;
// ReadRule gives "slow" its delay.
struct ActionName {
  const char* name;
  Action action;
};
// Names of the outcomes in scenario files.
constexpr ActionName kActionNames[] = {
    {"approve", Action::kProcess},       {"process", Action::kProcess},
    {"decline", Action::kDecline},       {"partial", Action::kPartial},
    {"205", Action::kRestext205},        {"retry-240", Action::kRestext240},
    {"timeout", Action::kRestextTimeout}, {"no-response", Action::kNoResponse},
    {"drop", Action::kDrop},             {"error", Action::kError},
    {"reply", Action::kRawReply},        {"slow", Action::kProcess},
    {"empty", Action::kEmptyBody}};

// Amounts must be JSON strings parsed by ParseAmount; a JSON number such as 10.93 is rejected.
bool ReadAmount(const json& value, long long* cents) {
  if (value.is_string()) return ParseAmount(value.get<std::string>(), cents);
  return false;
}

// Every key must be known and valid. A known key with a wrong type or out-of-range value (for
// example "nth": 0 or "delayMs": 700000) falls to the final else and is reported as unknown or
// ill-typed.
bool ReadRule(const json& j, const Scenario& scenario, ScenarioRule* rule, std::string* error) {
  if (!j.is_object()) {
    *error = "each rule must be an object";
    return false;
  }
  bool slow = false;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& key = it.key();
    const json& v = it.value();
    if (key == "type" && v.is_string()) {
      std::string t = v.get<std::string>();
      for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // Types are matched in upper case, and "refund" in any case is stored as "CREDIT".
      rule->type = t == "REFUND" ? "CREDIT" : t;
    } else if (key == "amount") {
      long long cents = 0;
      if (!ReadAmount(v, &cents)) {
        *error = "rule amount must be a text such as \"10.93\"";
        return false;
      }
      rule->amountCents = cents;
    } else if (key == "nth" && v.is_number_integer() && v.get<long>() >= 1) {
      rule->nth = v.get<long>();
    } else if (key == "format" && v.is_string() &&
               (v.get<std::string>() == "xml" || v.get<std::string>() == "vazi")) {
      rule->format = v.get<std::string>();
    } else if (key == "times" && v.is_number_integer() && v.get<long>() >= 1) {
      rule->times = v.get<long>();
    } else if (key == "outcome" && v.is_string()) {
      const std::string name = v.get<std::string>();
      bool found = false;
      for (const ActionName& a : kActionNames) {
        if (name == a.name) {
          rule->outcome.action = a.action;
          slow = name == "slow";
          found = true;
        }
      }
      if (!found) {
        *error = "unknown outcome \"" + name + "\"";
        return false;
      }
    } else if (key == "delayMs" && v.is_number_integer() && v.get<long>() >= 0 &&
               v.get<long>() <= 600000) {
      // Accepts 0 to 600000 ms.
      rule->outcome.delayMs = v.get<int>();
    } else if (key == "restext" && v.is_string()) {
      rule->outcome.restext = v.get<std::string>();
    } else if (key == "reply" && v.is_string()) {
      rule->outcome.rawReply = v.get<std::string>();
    } else if (key == "fee") {
      long long cents = 0;
      if (!ReadAmount(v, &cents) || cents < 0) {
        *error = "rule fee must be a text such as \"1.50\"";
        return false;
      }
      rule->outcome.consumerFeeCents = cents;
    } else {
      *error = "unknown or ill-typed rule key \"" + key + "\"";
      return false;
    }
  }
  // This runs after all keys are read, so an explicit delayMs (even 0) wins over slowReplyMs
  // whatever the key order. scenario.slowReplyMs already holds the value ParseScenario read before
  // the rules.
  if (slow && !j.contains("delayMs")) rule->outcome.delayMs = scenario.slowReplyMs;
  if (rule->outcome.action == Action::kRawReply && !j.contains("reply")) {
    *error = "outcome \"reply\" needs a \"reply\" text";
    return false;
  }
  return true;
}

// Every condition the rule sets must hold, and times stops a rule once it has fired that often.
// Conditions on the request fail when r is null; only nth and times can match then.
bool Matches(const ScenarioRule& rule, long nth, const GatewayRequest* r) {
  if (rule.times && rule.fired >= *rule.times) return false;
  if (rule.nth && *rule.nth != nth) return false;
  if (rule.type && (!r || r->type != *rule.type)) return false;
  if (rule.amountCents && (!r || !r->hasAmount || r->amountCents != *rule.amountCents)) {
    return false;
  }
  if (rule.format) {
    if (!r) return false;
    // Every format other than kVazi counts as "xml".
    const char* format = r->format == RequestFormat::kVazi ? "vazi" : "xml";
    if (*rule.format != format) return false;
  }
  return true;
}

bool InScope(MagicScope scope, const std::string& type) {
  switch (scope) {
    case MagicScope::kSaleAndPreauth:
      return type == "SALE" || type == "PREAUTH";
    case MagicScope::kPaymentTypes:
      return IsPaymentType(type);
    case MagicScope::kPaymentAndFee:
      return IsPaymentType(type) || type == "GETCONSUMERFEE";
    case MagicScope::kEveryRequest:
      return true;
  }
  return false;
}

}  // namespace

// Built once on first call and shared. The cents values are distinct, which ChooseOutcome relies
// on to stop at the first entry with matching cents.
const std::vector<MagicAmount>& MagicAmounts() {
  static const std::vector<MagicAmount> table = {
      {1, Action::kDecline, MagicScope::kPaymentAndFee, false, "declined"},
      {90, Action::kPartial, MagicScope::kSaleAndPreauth, false, "approval of half the amount"},
      {91, Action::kRestext205, MagicScope::kPaymentTypes, false, "RESTEXT \"205-\""},
      {92, Action::kRestext240, MagicScope::kPaymentTypes, false,
       "RESTEXT \"PLEASE RETRY-240\""},
      {93, Action::kRestextTimeout, MagicScope::kEveryRequest, false, "RESTEXT \"TIMEOUT\""},
      {94, Action::kNoResponse, MagicScope::kEveryRequest, false,
       "approval text followed by the bytes FD FD FD FD"},
      {95, Action::kProcess, MagicScope::kEveryRequest, true,
       "slow reply (slowReplyMs later), otherwise as usual"},
      {96, Action::kDrop, MagicScope::kEveryRequest, false,
       "connection dropped before the reply is complete"},
      {97, Action::kEmptyBody, MagicScope::kEveryRequest, false,
       "processed as usual, answered with an empty body"},
  };
  return table;
}

// Builds into a local Scenario and assigns it only on success, so a rejected text leaves *scenario
// unchanged.
bool ParseScenario(const std::string& text, Scenario* scenario, std::string* error) {
  json j;
  try {
    j = json::parse(text);
  } catch (const json::exception& e) {
    *error = std::string("scenario is not JSON: ") + e.what();
    return false;
  }
  if (!j.is_object()) {
    *error = "scenario must be a JSON object";
    return false;
  }
  Scenario result;
  // Settings first: "slow" rules take the slow delay.
  if (j.contains("slowReplyMs")) {
    const json& v = j["slowReplyMs"];
    if (!v.is_number_integer() || v.get<long>() < 0 || v.get<long>() > 600000) {
      *error = "slowReplyMs must be a whole number of milliseconds";
      return false;
    }
    result.slowReplyMs = v.get<int>();
  }
  if (j.contains("consumerFee")) {
    long long cents = 0;
    if (!ReadAmount(j["consumerFee"], &cents) || cents < 0) {
      *error = "consumerFee must be a text such as \"1.50\"";
      return false;
    }
    result.consumerFeeCents = cents;
  }
  // Apart from the two settings already read, the only key accepted is "rules", and it must be an
  // array.
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (it.key() == "slowReplyMs" || it.key() == "consumerFee") continue;
    if (it.key() != "rules" || !it.value().is_array()) {
      *error = "unknown or ill-typed scenario key \"" + it.key() + "\"";
      return false;
    }
    for (const json& r : it.value()) {
      ScenarioRule rule;
      if (!ReadRule(r, result, &rule, error)) return false;
      result.rules.push_back(rule);
    }
  }
  *scenario = result;
  return true;
}

// Rules are tried in order, and the first match counts as fired and returns a copy of its outcome.
// Otherwise, the magic amounts decide by the amount's cents: 12.93 or -12.93 gives 93 (RESTEXT
// "TIMEOUT" for every request). A missing request or amount gets the default Outcome.
Outcome ChooseOutcome(Scenario& scenario, long nth, const GatewayRequest* r) {
  for (ScenarioRule& rule : scenario.rules) {
    if (Matches(rule, nth, r)) {
      ++rule.fired;
      return rule.outcome;
    }
  }
  Outcome outcome;
  if (!r || !r->hasAmount) return outcome;
  const long long cents = std::llabs(r->amountCents) % 100;
  for (const MagicAmount& magic : MagicAmounts()) {
    if (magic.cents != cents) continue;
    // Because the cents are distinct, no other entry can match, so an out-of-scope magic amount
    // (for example .90 on a CREDIT) gets the default Outcome.
    if (!InScope(magic.scope, r->type)) break;
    outcome.action = magic.action;
    // The "slow" magic amount takes the scenario's slowReplyMs as its delay.
    if (magic.slow) outcome.delayMs = scenario.slowReplyMs;
    break;
  }
  return outcome;
}

}  // namespace zt::sim::gateway

// How the simulator decides what to answer: scenario rules first, then the magic amounts, then
// the ledger's ordinary processing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gateway_request.h"

namespace zt::sim::gateway {

enum class Action {
  kProcess,         // ordinary processing against the ledger
  kDecline,         // RESULT DECLINED
  kPartial,         // approval of half the amount
  kRestext205,      // RESTEXT "205-"
  kRestext240,      // RESTEXT "PLEASE RETRY-240"
  kRestextTimeout,  // RESTEXT "TIMEOUT"
  kNoResponse,      // a reply holding the bytes FD FD FD FD
  kDrop,            // the connection is closed before the reply is complete
  kEmptyBody,       // processed as usual, then answered with an empty body
  kError,           // RESULT ERROR
  kRawReply,        // the scenario's reply text as it is
};

struct Outcome {
  Action action = Action::kProcess;
  int delayMs = 0;
  std::string restext;                  // replaces the usual RESTEXT when not empty
  std::string rawReply;                 // kRawReply
  std::optional<long long> consumerFeeCents;  // GETCONSUMERFEE
};

// Which requests a magic amount acts on.
enum class MagicScope {
  kSaleAndPreauth,   // SALE, PREAUTH
  kPaymentTypes,     // SALE, PREAUTH, FORCE, CREDIT, STORETOKEN
  kPaymentAndFee,    // the payment types and GETCONSUMERFEE
  kEveryRequest,     // every request carrying the amount, the VOIDs that follow included
};

// One magic amount: the cents of the amount select an action.
struct MagicAmount {
  int cents;
  Action action;
  MagicScope scope;
  bool slow;  // the reply waits slowReplyMs first
  const char* meaning;
};
const std::vector<MagicAmount>& MagicAmounts();

constexpr int kDefaultSlowReplyMs = 5000;
constexpr long long kDefaultConsumerFeeCents = 100;

struct ScenarioRule {
  std::optional<std::string> type;    // canonical upper-case type
  std::optional<long long> amountCents;    // amount carried by the request
  std::optional<long> nth;            // 1-based number of the request since start or load
  std::optional<std::string> format;  // "xml" or "vazi"
  std::optional<long> times;          // how often the rule may fire; unlimited when absent
  Outcome outcome;
  long fired = 0;
};

struct Scenario {
  std::vector<ScenarioRule> rules;
  int slowReplyMs = kDefaultSlowReplyMs;
  long long consumerFeeCents = kDefaultConsumerFeeCents;
};

// Parses the scenario JSON; false with `error` set on anything unknown or ill-typed.
bool ParseScenario(const std::string& json, Scenario* scenario, std::string* error);

// The outcome for request number `nth` (parsed is null for a malformed request).
Outcome ChooseOutcome(Scenario& scenario, long nth, const GatewayRequest* parsed);

}  // namespace zt::sim::gateway

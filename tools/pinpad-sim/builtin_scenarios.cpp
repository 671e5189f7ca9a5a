// The built-in scenarios: the common cards, so the demo and a first integration need no file.
// Each is an ordinary scenario text; docs/pinpad-simulator.md shows them.
#include "scenario.h"

namespace zt::sim {
namespace {

// Names are matched by exact, case-sensitive comparison.
struct BuiltIn {
  const char* name;
  const char* json;
};

// Each text's "name" field repeats its key, and the texts are not checked here, so a mistake in
// one shows only when that scenario is parsed. The debit-swipe card sets track1 to an empty
// string, which SwipedTrack1 returns as it is, so that swipe reports an empty track 1.
constexpr BuiltIn kBuiltIns[] = {
    {"visa-swipe", R"({
  "name": "visa-swipe",
  "card": {"kind": "swipe", "pan": "4111111111111111", "expiry": "2912", "serviceCode": "101",
           "name": "TEST/VISA"}
})"},
    {"keyed", R"({
  "name": "keyed",
  "card": {"kind": "keyed", "pan": "371449635398431", "expiry": "2912", "cvv": "1234"},
  "customer": {"zip": "30301"}
})"},
    {"debit-swipe", R"({
  "name": "debit-swipe",
  "card": {"kind": "swipe", "pan": "4012888888881881", "expiry": "2912", "serviceCode": "101",
           "name": "TEST/DEBIT", "label": "VISA DEBIT", "track1": ""},
  "customer": {"pin": "1234"}
})"},
    {"chip", R"({
  "name": "chip",
  "card": {"kind": "chip", "pan": "4111111111111111", "expiry": "2912", "serviceCode": "201",
           "name": "TEST/VISA", "aid": "A0000000031010", "label": "VISA CREDIT"}
})"},
    {"contactless", R"({
  "name": "contactless",
  "card": {"kind": "contactless", "pan": "5454545454545454", "expiry": "2912",
           "serviceCode": "201", "name": "TEST/MASTERCARD", "aid": "A0000000041010",
           "label": "MASTERCARD"}
})"},
    {"quickchip", R"({
  "name": "quickchip",
  "card": {"kind": "quickchip", "pan": "6011000990139424", "expiry": "2912",
           "serviceCode": "201", "name": "TEST/DISCOVER", "aid": "A0000001523010",
           "label": "DISCOVER", "quickChipDecision": "Z3"}
})"},
};

}  // namespace

// A linear search that returns null for an unknown name, so callers must check before using the
// text.
const char* BuiltInScenarioJson(const std::string& name) {
  for (const BuiltIn& b : kBuiltIns)
    if (name == b.name) return b.json;
  return nullptr;
}

// The names come back in table order.
std::vector<std::string> BuiltInNames() {
  std::vector<std::string> names;
  for (const BuiltIn& b : kBuiltIns) names.push_back(b.name);
  return names;
}

}  // namespace zt::sim

// One call at a time. The response slots, the link to the PIN pad and the transfer library's
// global state belong to the whole process, so two calls at once would disturb each other (a
// custom command taking the terminal offline under a sale the gateway has approved). A whole
// call (Ingenico_ProcessOnDemand, Ingenico_ProcessCardRead, Ingenico_ZtCustom, POSTZTAPI, and
// the C entry points through them) holds the gate for its duration; a call that starts while
// another holds it is refused at once with CallInProgressResult(), touching neither the PIN pad
// nor the gateway. The response-slot members take no gate: they stay callable during a call.
#pragma once

#include <string>

namespace zt {

class CallGate {
 public:
  CallGate();
  ~CallGate();
  CallGate(const CallGate&) = delete;
  CallGate& operator=(const CallGate&) = delete;
  // False when another call holds the gate: this call must return at once.
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

// The error result of a refused call: 748 "CALL IN PROGRESS".
std::string CallInProgressResult();

}  // namespace zt

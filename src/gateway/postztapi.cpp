// The gateway post offered to hosts that build their own request text. Never raises: a failed
// post is the empty reply, a no-response reply is "SVR NO RESPONSE", an http:// endpoint that is
// not this machine the 751 error result (nothing sent).
#include "gateway/gateway_client.h"
#include "gateway/gateway_texts.h"
#include "output/trace_log.h"
#include "record/call_gate.h"
#include "record/error_codes.h"
#include "record/heap_text.h"
#include "record/property_slots.h"
#include "ztIngenico.h"

namespace ztIngenicoFuncs {

char* MyZtIngenicoFuncs::POSTZTAPI(const char* request, const char* hostPrefix,
                                   int timeoutSeconds) {
  std::string reply;
  const zt::CallGate gate;
  if (!gate.entered()) {
    // A post while a transaction runs would share the transfer library's global state with it.
    reply = zt::CallInProgressResult();
    try {
      zt::WriteTrace(reply);
      return zt::HeapCopy(reply);
    } catch (...) {
      return nullptr;
    }
  }
  zt::RecordInstance(this);
  bool httpsRequired = false;
  try {
    const std::string body = request ? request : "";
    const std::string url = zt::HostPrefixUrl(hostPrefix ? hostPrefix : "");
    // A refused host prefix sends nothing anywhere.
    if (!body.empty() && !url.empty()) reply = zt::HttpPost(body, url, timeoutSeconds);
    if (zt::HasNoResponseMarker(reply)) reply = zt::gateway::kMessageNoResponse;
  } catch (const zt::FlowError& e) {
    // Refused before anything was sent (the trace says why); any other failed post (its cause is
    // in the trace log) is no reply.
    httpsRequired = e.code() == zt::kErrHttpsRequired;
    reply.clear();
  } catch (...) {
    reply.clear();
  }
  try {
    if (httpsRequired)
      reply = zt::ErrorResult(zt::kErrHttpsRequired, zt::gateway::kMessageHttpsRequired);
    return zt::HeapCopy(reply);
  } catch (...) {
    return nullptr;  // out of memory: nothing can be handed over
  }
}

}  // namespace ztIngenicoFuncs

// Reply texts: the XML document of the XML requests and the name=value lines of the VAZI form.
#pragma once

#include <string>

#include "gateway_request.h"
#include "ledger.h"

namespace zt::sim::gateway {

std::string RenderReply(const Reply& reply, RequestFormat format);
// The reply to a request that could not be parsed; the form is guessed from the body.
std::string MalformedReply(const std::string& body, const std::string& reason);
// The bytes that mark a reply as no response.
constexpr char kNoResponseMarker[] = "\xFD\xFD\xFD\xFD";

}  // namespace zt::sim::gateway

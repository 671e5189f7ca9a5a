// Masks the gateway credentials in a request text before the simulator records or prints it:
// the password and the key, as XML elements (ZTPASS, ZTKEY) and as the form's fields
// (e_gatewayidentifier4, e_gatewayidentifier2), become "****". Works on malformed texts too.
#pragma once

#include <string>

namespace zt::sim::gateway {

std::string MaskCredentials(const std::string& text);

}  // namespace zt::sim::gateway

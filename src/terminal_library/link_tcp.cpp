// The IP link: address and port text of the connection record, the port replaceable by the
// setting ZTINGENICO_TERMINAL_PORT for PIN pads (and simulators) on another port.
#include <cstring>

#include "terminal_library/link.h"

namespace zt {
namespace {

// A record field is a fixed-size text that need not end with a NUL.
std::string FieldText(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

// Port number of a text of digits, or 0.
int PortNumber(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  const int port = std::stoi(text);
  return port <= 65535 ? port : 0;
}

}  // namespace

std::unique_ptr<platform::ByteStream> OpenTcpTransport(const RbaCommSettings& settings,
                                                       std::string* peer, int* status,
                                                       std::string* error) {
  const std::string address = FieldText(settings.ipAddress, sizeof settings.ipAddress);
  // Read at every connect; an empty value counts as unset.
  std::string portText = platform::Setting("ZTINGENICO_TERMINAL_PORT", "");
  if (portText.empty()) portText = FieldText(settings.ipPort, sizeof settings.ipPort);
  *peer = address + ":" + portText;
  const int port = PortNumber(portText);
  if (address.empty() || port == 0) {
    *status = kRbaBadParameter;
    *error = "no valid IP address and port";
    return nullptr;
  }
  std::unique_ptr<platform::ByteStream> stream(
      platform::ConnectTcp(address, port, kConnectTimeoutMs, error));
  if (!stream) *status = kRbaConnectFailed;
  return stream;
}

}  // namespace zt

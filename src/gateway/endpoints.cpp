// Gateway endpoint URLs: the three coded endpoints and URLs built from a host label. A label is
// put into a host name, so only a plain DNS label is accepted: anything else could move the
// request to another host, port or path.
#include "gateway/gateway_client.h"
#include "gateway/gateway_texts.h"
#include "platform/platform.h"

namespace zt {
namespace {

constexpr std::size_t kMaxDnsLabelLength = 63;

bool IsLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string LabelUrl(const std::string& label) {
  if (!IsDnsLabel(label)) return {};
  return gateway::kHttpsScheme + label +
         platform::Setting(gateway::kSettingGatewayDomain, gateway::kDefaultGatewayDomain);
}

}  // namespace

bool IsDnsLabel(const std::string& label) {
  if (label.empty() || label.size() > kMaxDnsLabelLength) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  for (char c : label) {
    if (!IsLetterOrDigit(c) && c != '-') return false;
  }
  return true;
}

std::string LocalEndpointUrl() {
  return platform::Setting(gateway::kSettingLocalUrl, gateway::kDefaultLocalUrl);
}

std::string EndpointUrl(const std::string& code) {
  if (code == gateway::kEndpointStaging) {
    return platform::Setting(gateway::kSettingStagingUrl, gateway::kDefaultStagingUrl);
  }
  if (code == gateway::kEndpointLocal) return LocalEndpointUrl();
  if (code == gateway::kEndpointProduction) {
    return platform::Setting(gateway::kSettingProductionUrl, gateway::kDefaultProductionUrl);
  }
  return LabelUrl(code);
}

std::string HostPrefixUrl(const std::string& hostPrefix) {
  for (const char* local : gateway::kLocalHostPrefixes) {
    if (hostPrefix == local) return LocalEndpointUrl();
  }
  std::string label = hostPrefix;
  for (char& c : label) {
    if (c == '.') c = '_';
  }
  return LabelUrl(label);
}

}  // namespace zt

// Gateway endpoint URLs: the three coded endpoints and URLs built from a host label. A label is
// put into a host name, so only a plain DNS label is accepted: anything else could move the
// request to another host, port or path. Every URL a post goes to must be https://, unless it
// names this machine.
#include <algorithm>

#include "gateway/gateway_client.h"
#include "gateway/gateway_texts.h"
#include "output/trace_log.h"
#include "platform/platform.h"
#include "record/error_codes.h"
#include "text/text_helpers.h"

namespace zt {
namespace {

constexpr std::size_t kMaxDnsLabelLength = 63;
constexpr std::size_t kMaxPortDigits = 5;
constexpr long kMaxPort = 65535;
constexpr std::size_t kMaxOctetDigits = 3;
constexpr int kMaxOctet = 255;
constexpr int kDottedQuadParts = 4;
// The trace line names at most this much of the host.
constexpr std::size_t kTracedHostLimit = 64;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && ToLower(text.substr(0, prefix.size())) == prefix;
}

// The authority of a URL with the scheme `scheme`: what lies between "scheme://" and the first
// "/", "?" or "#".
std::string Authority(const std::string& url, const std::string& scheme) {
  const std::string rest = url.substr(scheme.size());
  return rest.substr(0, rest.find_first_of("/?#"));
}

// A port as written after the host: 1 to 5 digits, at most 65535.
bool IsPort(const std::string& port) {
  if (port.empty() || port.size() > kMaxPortDigits) return false;
  for (char c : port)
    if (!IsDigit(c)) return false;
  return std::stol(port) <= kMaxPort;
}

// Four decimal numbers 0-255 without leading zeros (a resolver reads "0127" as octal), the first
// 127. Shortened forms ("127.1"), hexadecimal and single numbers are not taken.
bool IsLoopbackDottedQuad(const std::string& host) {
  int parts = 0;
  std::size_t at = 0;
  while (true) {
    const std::size_t dot = host.find('.', at);
    const std::string part = host.substr(at, dot == std::string::npos ? dot : dot - at);
    if (part.empty() || part.size() > kMaxOctetDigits || (part.size() > 1 && part[0] == '0'))
      return false;
    for (char c : part)
      if (!IsDigit(c)) return false;
    const int value = std::stoi(part);
    if (value > kMaxOctet || (parts == 0 && value != gateway::kLoopbackFirstOctet)) return false;
    ++parts;
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  return parts == kDottedQuadParts;
}

bool IsLoopbackHost(const std::string& host) {
  for (const char* name : gateway::kLoopbackHostNames)
    if (ToLower(host) == name) return true;
  return IsLoopbackDottedQuad(host);
}

// The host of an authority written host[:port]; "" for user information or anything else
// after the host.
std::string HostOfAuthority(const std::string& authority) {
  if (authority.find('@') != std::string::npos) return {};
  std::size_t hostEnd = 0;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return {};
    hostEnd = close + 1;
  } else {
    hostEnd = std::min(authority.find(':'), authority.size());
  }
  const std::string after = authority.substr(hostEnd);
  if (!after.empty() && (after[0] != ':' || !IsPort(after.substr(1)))) return {};
  return authority.substr(0, hostEnd);
}

bool IsLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string LabelUrl(const std::string& label) {
  if (!IsDnsLabel(label)) return {};
  return gateway::kHttpsScheme + label +
         platform::Setting(gateway::kSettingGatewayDomain, gateway::kDefaultGatewayDomain);
}

}  // namespace

bool IsRefusedClearTextUrl(const std::string& url) {
  if (StartsWithNoCase(url, gateway::kHttpsScheme)) return false;
  if (!StartsWithNoCase(url, gateway::kHttpScheme)) return true;
  return !IsLoopbackHost(HostOfAuthority(Authority(url, gateway::kHttpScheme)));
}

void RefuseClearTextUrl(const std::string& url) {
  // Scheme and host only: user information and the path stay out of the trace.
  const std::size_t schemeEnd = url.find("://");
  std::string named = "(no scheme)";
  if (schemeEnd != std::string::npos && schemeEnd <= kTracedHostLimit) {
    const std::string scheme = url.substr(0, schemeEnd + 3);
    const std::string authority = Authority(url, scheme);
    const std::size_t at = authority.rfind('@');
    named = scheme + authority.substr(at == std::string::npos ? 0 : at + 1, kTracedHostLimit);
  }
  WriteTrace(gateway::kTraceClearTextRefused + named, 0);
  throw FlowError(kErrHttpsRequired);
}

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
